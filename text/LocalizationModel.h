// The language model: the current language, remembered across runs under "LanguageKey", and
// what depends on it (fonts, bold flag, text-mesh materials by style, the text table's name,
// the title logo). One instance for the run, kept across scene changes. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boot/core/Language.h"
#include "boot/core/Singleton.h"
#include "content/AssetReference.h"
#include "content/ResConfig.h"
#include "platform/engine/Font.h"
#include "platform/engine/TextAssets.h"
#include "platform/engine/ui/Signal.h"
#include "text/LocalizationConfig.h"

class LocalizationModel : public SingletonInSceneDontDestroy<LocalizationModel> {
 public:
  static constexpr std::string_view kSingletonName = "LocalizationModel";
  inline static const std::string LANGUAGE_KEY = "LanguageKey";

  // Where the configuration asset is (set before the model awakes; the key is used when the
  // reference is empty or finds nothing).
  AssetReference m_localizationConfigAddr;
  std::string m_localizationConfigKey = "Assets/Localization/LocalizationConfig.asset";

  Language GetCurLanguage() const { return m_curLanguage; }
  std::string GetCurLanguageInString() const { return std::string(LanguageName(m_curLanguage)); }
  static Language GetDefaultLanguage() { return Language::EN_US; }
  std::vector<Language> GetLanguageOptions() const;
  // A language the configuration lacks becomes EN_US, else its first language (logged).
  void ChangeLanguage(Language language);
  void ChangeLanguageWithString(std::string_view language) { ChangeLanguage(FromString(language)); }
  // The language named by the text after trimming blanks (case-sensitive), else EN_US.
  static Language FromString(std::string_view str);
  // The abbreviation of FromString(language)'s entry; "" when the configuration has none.
  std::string GetLanguageAbbreviation(std::string_view language) const;
  bool IsLanguageCJK() const { return IsCJKLanguage(m_curLanguage); }
  std::string GetTextShortName() const;
  const ResConfig* GetTitleLogo() const;
  std::shared_ptr<const engine::MaterialRef> GetTMPMaterial(TMPMaterialType type) const;
  void UpdateConfig();

  const std::shared_ptr<engine::Font>& font() const { return m_font; }
  const std::shared_ptr<engine::TextMeshFont>& meshProFont() const { return m_meshProFont; }
  bool bold() const { return m_bold; }
  bool Isloaded() const { return m_isLoaded; }
  const std::shared_ptr<LocalizationConfig>& config() const { return m_localizationConfig; }

  // Runs after each language change, before the text tables are reloaded; the host connects the
  // support desk here (it learns the new language).
  static engine::Signal<Language>& LanguageChanged();

  std::string TypeName() const override { return "LocalizationModel"; }

 protected:
  void Awake() override;

 private:
  void InitLanguage();
  void OnConfigLoaded(std::shared_ptr<LocalizationConfig> config);
  // The language to use for a wish: the wish when the configuration has it, else the fallback.
  Language Resolve(Language wish, std::string_view source) const;
  // Loads the current entry's fonts that are not loaded yet; done() once all have answered.
  void LoadFonts(std::function<void()> done);
  void LoadFont(const std::string& key, std::function<void(std::shared_ptr<engine::Font>)> done);

  std::shared_ptr<LocalizationConfig> m_localizationConfig;
  Language m_curLanguage = Language::EN_US;
  LocalizationConfig::Config* m_curLanguageConfig = nullptr;
  std::shared_ptr<engine::Font> m_font;
  std::shared_ptr<engine::TextMeshFont> m_meshProFont;
  bool m_bold = false;
  bool m_isLoaded = false;
  // Fonts by key, shared by the languages that name the same file; a failed key stays absent
  // and is not asked for again.
  std::map<std::string, std::shared_ptr<engine::Font>, std::less<>> m_fonts;
  std::map<std::string, bool, std::less<>> m_fontFailed;
  // Loads in flight by key: a second ask for the same file waits for the first load.
  std::map<std::string, std::vector<std::function<void(std::shared_ptr<engine::Font>)>>, std::less<>> m_fontWaiters;
};
