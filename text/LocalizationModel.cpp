/*
 * Loads the language configuration on waking, settles on a language and publishes that entry's
 * fonts, bold flag and materials. Start-up runs InitLanguage, OnConfigLoaded, Resolve,
 * UpdateConfig and LoadFonts, then UpdateConfig once more, because fonts arrive after the entry is
 * chosen. m_curLanguageConfig points into the configuration's m_config vector, so that vector must
 * not grow or be reordered while the model uses it. Load callbacks hold a Ref to the model and
 * leave it alone once it is gone.
 */
#include "text/LocalizationModel.h"

#include "content/AddressableLoader.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "text/GameTextModel.h"
#include "text/TextTable.h"

namespace {

constexpr std::string_view kResourcePrefix = "resource:";

}  // namespace

engine::Signal<Language>& LocalizationModel::LanguageChanged() {
  // Allocated once and not deleted, so it can still be used while static objects are being
  // destroyed at exit.
  static auto* signal = new engine::Signal<Language>();
  return *signal;
}

void LocalizationModel::Awake() {
  SingletonInSceneDontDestroy<LocalizationModel>::Awake();
  // Only the object that holds the singleton slot loads a configuration; a second copy stops here
  // and cannot touch the stored language.
  if (Instance.get() != this) return;
  InitLanguage();
}

void LocalizationModel::InitLanguage() {
  engine::Ref<LocalizationModel> self(this);
  const AssetReference* ref = m_localizationConfigAddr.RuntimeKeyIsValid() ? &m_localizationConfigAddr : nullptr;
  std::string key = m_localizationConfigKey;
  AddressableLoader::LoadAsset<LocalizationConfig>(key, ref, [self, key](std::shared_ptr<LocalizationConfig> config) {
    if (!self) return;
    if (!config) {
      // Without its configuration the game still starts, in EN_US with the texts' own fonts,
      // rather than leaving the start-up chain waiting for a load that already failed.
      engine::Log::Errorf("LocalizationModel: the language configuration \"{}\" could not be loaded; starting in EN_US without language fonts or text table", key);
      config = std::make_shared<LocalizationConfig>();
    }
    self->OnConfigLoaded(std::move(config));
  });
}

void LocalizationModel::OnConfigLoaded(std::shared_ptr<LocalizationConfig> config) {
  m_localizationConfig = std::move(config);
  std::string stored = engine::PlayerPrefs::GetString(LANGUAGE_KEY);
  Language wish = stored.empty() ? Language::EN_US : FromString(stored);
  m_curLanguage = Resolve(wish, stored.empty() ? std::string_view("the default") : std::string_view(stored));
  // A stored choice the configuration no longer offers is replaced, so the next run starts
  // cleanly instead of falling back (and warning) every time.
  if (!stored.empty() && m_curLanguage != wish) engine::PlayerPrefs::SetString(LANGUAGE_KEY, LanguageName(m_curLanguage));
  // LoadFonts works on m_curLanguageConfig, so the entry must be chosen before it runs.
  UpdateConfig();
  engine::Ref<LocalizationModel> self(this);
  LoadFonts([self] {
    if (!self) return;
    // m_font was copied from the entry before its font arrived; copying again publishes it before
    // Isloaded turns true.
    self->UpdateConfig();
    self->m_isLoaded = true;
    engine::Log::Infof("LocalizationModel: language {}", self->GetCurLanguageInString());
  });
}

Language LocalizationModel::Resolve(Language wish, std::string_view source) const {
  // Also guards the front() below, which needs at least one entry.
  if (!m_localizationConfig || m_localizationConfig->m_config.empty()) return Language::EN_US;
  if (m_localizationConfig->GetConfig(wish)) return wish;
  Language fallback = m_localizationConfig->GetConfig(Language::EN_US) ? Language::EN_US
                                                                       : m_localizationConfig->m_config.front().language;
  engine::Log::Warningf("LocalizationModel: the configuration has no entry for {} (from {}); using {}",
                        LanguageName(wish), source, LanguageName(fallback));
  return fallback;
}

std::vector<Language> LocalizationModel::GetLanguageOptions() const {
  return m_localizationConfig ? m_localizationConfig->GetLanguages() : std::vector<Language>{};
}

Language LocalizationModel::FromString(std::string_view str) {
  return LanguageFromName(text::TrimBlanks(str)).value_or(Language::EN_US);
}

void LocalizationModel::ChangeLanguage(Language language) {
  if (LanguageName(language).empty()) language = Language::EN_US;  // a number outside the enumeration
  m_curLanguage = Resolve(language, LanguageName(language));
  engine::PlayerPrefs::SetString(LANGUAGE_KEY, LanguageName(m_curLanguage));
  // Listeners and LoadLocalText must find the new entry in place, since GetTextShortName answers
  // from it.
  UpdateConfig();
  LanguageChanged().Invoke("LocalizationModel.LanguageChanged", m_curLanguage);
  if (GameTextModel* texts = GameTextModel::Instance.get()) {
    // Tables are merged by key, so without clearing, a key missing from the new table would keep
    // its text in the old language.
    texts->Clear();
    texts->LoadLocalText();
  }
  // Fonts of a language not shown before arrive later; elements made from then on use them.
  engine::Ref<LocalizationModel> self(this);
  LoadFonts([self] {
    // Looks up the language current at that moment, so a load that ends after a second change does
    // not bring back the earlier language's font.
    if (self) self->UpdateConfig();
  });
}

std::string LocalizationModel::GetLanguageAbbreviation(std::string_view language) const {
  if (!m_localizationConfig) return {};
  const LocalizationConfig::Config* c = m_localizationConfig->GetConfig(FromString(language));
  return c ? c->abbreviation : std::string();
}

std::string LocalizationModel::GetTextShortName() const {
  return m_curLanguageConfig ? m_curLanguageConfig->textShortName : std::string();
}

const ResConfig* LocalizationModel::GetTitleLogo() const {
  return m_curLanguageConfig ? &m_curLanguageConfig->titleLogo : nullptr;
}

std::shared_ptr<const engine::MaterialRef> LocalizationModel::GetTMPMaterial(TMPMaterialType type) const {
  if (!m_curLanguageConfig) return nullptr;
  for (const TMPMaterialConfig& m : m_curLanguageConfig->tmpMaterials)
    if (m.type == type) return m.material;
  return nullptr;
}

void LocalizationModel::UpdateConfig() {
  m_curLanguageConfig = m_localizationConfig ? m_localizationConfig->GetConfig(m_curLanguage) : nullptr;
  if (!m_curLanguageConfig) {
    // Cleared so that the previous language's look does not linger when there is no entry.
    m_font = nullptr;
    m_meshProFont = nullptr;
    m_bold = false;
    return;
  }
  m_font = m_curLanguageConfig->font;
  m_meshProFont = m_curLanguageConfig->meshProFont;
  m_bold = m_curLanguageConfig->bold;
}

void LocalizationModel::LoadFont(const std::string& key, std::function<void(std::shared_ptr<engine::Font>)> done) {
  // A cached font, a known failure or a built-in resource is answered before LoadFont returns, so
  // callers must be ready for done to run inside the call.
  if (auto it = m_fonts.find(key); it != m_fonts.end()) return done(it->second);
  if (m_fontFailed.count(key)) return done(nullptr);
  auto& waiters = m_fontWaiters[key];
  waiters.push_back(std::move(done));
  // The first waiter starts the load and later ones only queue, as when one entry names the same
  // file for both of its fonts.
  if (waiters.size() > 1) return;
  engine::Ref<LocalizationModel> self(this);
  auto finish = [self, key](std::shared_ptr<engine::Font> font) {
    if (!self) return;
    if (font) {
      self->m_fonts[key] = font;
    } else {
      self->m_fontFailed[key] = true;
      engine::Log::Errorf("LocalizationModel: font \"{}\" could not be loaded; texts keep their own font", key);
    }
    auto it = self->m_fontWaiters.find(key);
    if (it == self->m_fontWaiters.end()) return;
    // The list is taken out and erased before the callbacks run, since one of them may ask for
    // this key again. The result is already recorded, so such a call is answered from m_fonts or
    // m_fontFailed.
    auto waiting = std::move(it->second);
    self->m_fontWaiters.erase(it);
    for (auto& w : waiting) w(font);
  };
  if (std::string_view(key).starts_with(kResourcePrefix)) {
    std::string error;
    auto font = engine::BuiltinResources::LoadFont(std::string_view(key).substr(kResourcePrefix.size()), 0, &error);
    if (!font) engine::Log::Error(error);
    return finish(std::move(font));
  }
  AddressableLoader::LoadAsset<engine::Font>(key, nullptr, std::move(finish));
}

void LocalizationModel::LoadFonts(std::function<void()> done) {
  LocalizationConfig::Config* entry = m_curLanguageConfig;
  if (!entry) return done();
  struct Pending {
    int left = 1;  // held by this call until every load has been started
    std::function<void()> done;
    void Finish() {
      if (--left == 0 && done) done();
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);
  // The entry lives as long as the configuration, which the model keeps for the run.
  std::shared_ptr<LocalizationConfig> keep = m_localizationConfig;
  // A font that failed earlier is still null here, so it is asked for again, and m_fontFailed
  // answers without a new load.
  if (!entry->fontKey.empty() && !entry->font) {
    ++pending->left;
    LoadFont(entry->fontKey, [entry, keep, pending](std::shared_ptr<engine::Font> f) {
      entry->font = std::move(f);
      pending->Finish();
    });
  }
  if (entry->meshProFont && !entry->meshProFontKey.empty() && !entry->meshProFont->font) {
    ++pending->left;
    LoadFont(entry->meshProFontKey, [entry, keep, pending](std::shared_ptr<engine::Font> f) {
      entry->meshProFont->font = std::move(f);
      pending->Finish();
    });
  }
  // Gives up this call's own hold. With both fonts cached, left goes 1, 2, 1, 2, 1 and reaches 0
  // here; had it started at 0, the first answer would have run done before the second load began.
  pending->Finish();
}
