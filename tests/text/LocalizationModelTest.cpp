/*
 * Drives the language model inside a stepped engine and checks the language it settles on, the
 * fonts, texts and materials that follow from it, and what ends up in the player prefs and the
 * log. A test first installs content and sets any stored language, then creates the models, since
 * loading begins at creation, and steps frames until the model reports itself loaded. The model,
 * the game texts, the prefs and the log are shared through statics or the harness. Tests that loop
 * over cases therefore destroy the models after each one, and clear the log before checking for
 * messages.
 */
#include <gtest/gtest.h>

#include "tests/text/LocalizationTestSupport.h"

namespace {

using engine::LogLevel;
using engine::PlayerPrefs;

class LocalizationModelTest : public text_test::LocalizationTest {};

TEST_F(LocalizationModelTest, FirstRunIsEnglishWithItsFonts) {
  InstallContent();
  LocalizationModel* model = MakeModels(false);
  // Loading needs frames, so a model that has just been created must not claim to be loaded.
  EXPECT_FALSE(model->Isloaded());
  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(model->GetCurLanguage(), Language::EN_US);
  EXPECT_EQ(model->GetCurLanguageInString(), "EN_US");
  // The options come in the order of the configuration's entries.
  EXPECT_EQ(model->GetLanguageOptions(), (std::vector<Language>{Language::EN_US, Language::ZH_CN, Language::KO}));
  EXPECT_EQ(model->GetTextShortName(), "en");
  ASSERT_TRUE(model->font());
  EXPECT_EQ(model->font()->familyName(), "DejaVu Sans");
  ASSERT_TRUE(model->meshProFont() && model->meshProFont()->font);
  EXPECT_EQ(model->meshProFont()->name, "DejaVuSans SDF");
  EXPECT_EQ(model->meshProFont()->material->name, "DejaVuSans SDF Material");
  EXPECT_EQ(model->GetTitleLogo()->shortName, "logo_en");
  EXPECT_EQ(model->GetTMPMaterial(TMPMaterialType::Shadow)->name, "EN Shadow");
  // The English entry lists only OutlineWhite and Shadow; a type it does not list gives null,
  // which callers have to expect.
  EXPECT_EQ(model->GetTMPMaterial(TMPMaterialType::OutlineBrown), nullptr);
  EXPECT_FALSE(model->IsLanguageCJK());
  // The name is trimmed and looked up among the entries, whatever the current language is: English
  // is current here, yet KO gives "ko".
  EXPECT_EQ(model->GetLanguageAbbreviation(" KO "), "ko");
  EXPECT_EQ(model->GetLanguageAbbreviation("fr"), "en");  // "fr" is no name: EN_US
  // A language reached by default is not written to the prefs, so a missing key still means that
  // nothing was chosen.
  EXPECT_FALSE(PlayerPrefs::HasKey(LocalizationModel::LANGUAGE_KEY));
}

TEST_F(LocalizationModelTest, StoredLanguagesTable) {
  struct Case {
    const char* stored;
    Language want;
    bool warns;
  } cases[] = {
      {"ZH_CN", Language::ZH_CN, false},
      {" KO\t", Language::KO, false},
      {"ko", Language::EN_US, false},    // not a name: the default, no configuration question
      {"JA", Language::EN_US, true},     // a language the configuration lacks
      {"garbage\x01", Language::EN_US, false},
  };
  InstallContent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Without this, the warning logged for JA would still be found in the case after it.
    harness.ClearLog();
    PlayerPrefs::SetString(LocalizationModel::LANGUAGE_KEY, c.stored);
    LocalizationModel* model = MakeModels(false);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(model->GetCurLanguage(), c.want);
    EXPECT_EQ(Logged(LogLevel::Warning, "has no entry for"), c.warns);
    EXPECT_TRUE(harness.errors().empty());
    DestroyModels();
  }
  // The unknown stored language was replaced, so the next start is clean.
  EXPECT_EQ(PlayerPrefs::GetString(LocalizationModel::LANGUAGE_KEY), "garbage\x01");
  // Text that merely reads as EN_US stays stored as it was, as the garbage above did. JA is a real
  // language without an entry, so loading falls back to EN_US and overwrites the stored value.
  PlayerPrefs::SetString(LocalizationModel::LANGUAGE_KEY, "JA");
  MakeModels(false);
  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(PlayerPrefs::GetString(LocalizationModel::LANGUAGE_KEY), "EN_US");
}

TEST_F(LocalizationModelTest, FontsPerLanguage) {
  InstallContent();
  PlayerPrefs::SetString(LocalizationModel::LANGUAGE_KEY, "ZH_CN");
  LocalizationModel* model = MakeModels(false);
  ASSERT_TRUE(WaitLoaded());
  ASSERT_TRUE(model->font());
  EXPECT_EQ(model->font()->familyName(), "WenQuanYi Micro Hei");
  EXPECT_TRUE(model->font()->HasCharacter(U'确'));
  EXPECT_TRUE(model->IsLanguageCJK());
  EXPECT_FALSE(model->bold());
  // Korean shares the file (one face) and is bold.
  std::shared_ptr<engine::Font> zh = model->font();
  model->ChangeLanguage(Language::KO);
  // The font may be null for some frames after a change, so the test waits for it. Holding the old
  // font in zh keeps its address from being reused, which makes the pointer comparison below
  // meaningful.
  ASSERT_TRUE(RunUntil([&] { return model->font() != nullptr; }));
  EXPECT_EQ(model->font().get(), zh.get());
  EXPECT_TRUE(model->bold());
  // Back to English: DejaVu, loaded on the change.
  model->ChangeLanguage(Language::EN_US);
  // Waiting for a non-null font would not be enough, because it could still be the previous
  // language's; the family name tells them apart.
  ASSERT_TRUE(RunUntil([&] { return model->font() && model->font()->familyName() == "DejaVu Sans"; }));
  EXPECT_EQ(model->GetTMPMaterial(TMPMaterialType::OutlineWhite)->name, "EN OutlineWhite");
}

TEST_F(LocalizationModelTest, ChangeLanguageOrder) {
  InstallContent();
  LocalizationModel* model = MakeModels();
  ASSERT_TRUE(WaitLoaded());
  // The game texts need frames to fill from the English table; the assertion on "hello" confirms
  // that they did before the language changes.
  harness.Frames(2);
  GameTextModel* texts = GameTextModel::Instance.get();
  ASSERT_EQ(texts->GetText("hello"), "Hello");
  // This key is in none of the built-in tables, so its presence tells whether the texts have been
  // reloaded.
  texts->LoadText(R"({"only_cdn":"x"})");

  std::vector<std::string> seen;
  // The event is static and the callback holds references to locals, so it has to be removed
  // before the test ends. Removing it straight after the first change also keeps the later changes
  // out of seen.
  int id = LocalizationModel::LanguageChanged().Add([&](Language l) {
    // By the time the support desk hears: language set, stored, entry updated; texts not yet reloaded.
    seen.push_back(std::string(LanguageName(l)));
    seen.push_back(model->GetCurLanguageInString());
    seen.push_back(PlayerPrefs::GetString(LocalizationModel::LANGUAGE_KEY));
    seen.push_back(model->GetTextShortName());
    seen.push_back(texts->HasText("only_cdn") ? "old texts" : "new texts");
  });
  model->ChangeLanguageWithString(" ZH_CN ");
  LocalizationModel::LanguageChanged().Remove(id);
  // Five strings mean one notification, made during the call itself, since no frame ran in
  // between.
  EXPECT_EQ(seen, (std::vector<std::string>{"ZH_CN", "ZH_CN", "ZH_CN", "zh_cn", "old texts"}));
  // Emptied and refilled from the local table; downloaded texts must be loaded again.
  EXPECT_FALSE(texts->HasText("only_cdn"));
  EXPECT_FALSE(texts->HasText("hello"));
  // No frame has run since the change, so the local table is reloaded within the call; "hello" is
  // gone because the Chinese table lacks it.
  EXPECT_EQ(texts->GetText("btn_ok"), "确定");

  // A language without an entry: EN_US, with a warning, and EN_US is what is stored.
  model->ChangeLanguage(Language::FR);
  EXPECT_EQ(model->GetCurLanguage(), Language::EN_US);
  EXPECT_EQ(PlayerPrefs::GetString(LocalizationModel::LANGUAGE_KEY), "EN_US");
  EXPECT_TRUE(Logged(LogLevel::Warning, "no entry for FR"));
  // A value outside the enumeration ends at the fallback as well.
  model->ChangeLanguage(static_cast<Language>(77));
  EXPECT_EQ(model->GetCurLanguage(), Language::EN_US);
}

TEST_F(LocalizationModelTest, WithoutEnglishTheFirstEntryIsTheFallback) {
  // DE is the first entry and becomes the fallback. Klingon is dropped without spoiling the
  // entries around it, so two options remain.
  InstallContent(R"({"m_config":[{"language":"DE","textShortName":"de"},{"language":"Klingon"},{"language":"ZH_TW"}]})");
  LocalizationModel* model = MakeModels(false);
  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(model->GetCurLanguage(), Language::DE);
  EXPECT_TRUE(Logged(LogLevel::Warning, "no entry for EN_US"));
  EXPECT_TRUE(Logged(LogLevel::Warning, "does not know"));  // the Klingon entry was skipped
  EXPECT_EQ(model->GetLanguageOptions(), (std::vector<Language>{Language::DE, Language::ZH_TW}));
  EXPECT_EQ(model->font(), nullptr);  // the entry names no font: texts keep their own
}

TEST_F(LocalizationModelTest, BadConfigurationsAndFontsAreLoggedAndStartUpGoesOn) {
  struct Case {
    const char* config;  // null: the asset is missing
    bool withFonts;
    const char* error;
  } cases[] = {
      {nullptr, true, "\"Assets/Localization/LocalizationConfig.asset\" could not be loaded"},
      {"{\"m_config\":[{\"language\":\"EN_US\",\"bold\":\"yes\"}]}", true, "could not be loaded"},
      {"not json", true, "could not be loaded"},
      {text_test::kConfigJson, false, "font \"Assets/Fonts/DejaVuSans.ttf\" could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    InstallContent(c.config, c.withFonts);
    harness.ClearLog();
    LocalizationModel* model = MakeModels(false);
    // A failed load must still finish, or a start-up waiting for Isloaded would hang. In the first
    // three cases no usable entry names a font; in the last one the entry does, but the content
    // lacks the file.
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(model->GetCurLanguage(), Language::EN_US);
    EXPECT_EQ(model->font(), nullptr);
    EXPECT_TRUE(Logged(LogLevel::Error, c.error));
    DestroyModels();
  }
}

TEST_F(LocalizationModelTest, FontFromBuiltinResources) {
  std::filesystem::create_directories(dir / "resources" / "Fonts");
  std::filesystem::copy_file(GORSE_TEST_FONT_LATIN, dir / "resources" / "Fonts" / "Latin.ttf");
  // The "resource:" prefix sends the lookup to the built-in resources instead of the content, and
  // the path leaves out the extension: Fonts/Latin finds Latin.ttf.
  InstallContent(R"({"m_config":[{"language":"EN_US","font":"resource:Fonts/Latin","textShortName":"en"},
                                 {"language":"RU","font":"resource:Fonts/Missing","textShortName":"ru"}]})");
  LocalizationModel* model = MakeModels(false);
  ASSERT_TRUE(WaitLoaded());
  ASSERT_TRUE(model->font());
  EXPECT_EQ(model->font()->familyName(), "DejaVu Sans");
  model->ChangeLanguage(Language::RU);
  harness.Frames(1);
  // A font that cannot be found leaves null; the English font must not linger after the change.
  EXPECT_EQ(model->font(), nullptr);
  EXPECT_TRUE(Logged(LogLevel::Error, "Fonts/Missing"));
}

}  // namespace
