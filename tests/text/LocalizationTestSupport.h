// Fixture of the language and game-text tests: a fixed-step engine, built-in content holding a
// language configuration and the font files it names (Debian's DejaVu Sans and WenQuanYi
// Micro Hei), built-in resources with text tables, and player prefs in a temp directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "boot/core/ProjectConfig.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/content/ContentTestSupport.h"
#include "text/GameTextModel.h"
#include "text/LocalizationModel.h"

namespace text_test {

// Binary mode keeps font bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string, not an error.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three languages: English (DejaVu), Simplified Chinese and Korean (WenQuanYi, bold for Korean).
inline const char* kConfigJson = R"({"m_config":[
  {"language":"EN_US","abbreviation":"en","font":"Assets/Fonts/DejaVuSans.ttf",
   "meshProFont":{"name":"DejaVuSans SDF","font":"Assets/Fonts/DejaVuSans.ttf","material":"DejaVuSans SDF Material"},
   "tmpMaterials":[{"type":"OutlineWhite","material":"EN OutlineWhite"},{"type":"Shadow","material":"EN Shadow"}],
   "textShortName":"en","titleLogo":{"shortName":"logo_en","fileKey":"Assets/Art/logo_en.png"},"bold":false},
  {"language":"ZH_CN","abbreviation":"zh","font":"Assets/Fonts/wqy-microhei.ttc",
   "meshProFont":{"name":"MicroHei SDF","font":"Assets/Fonts/wqy-microhei.ttc"},
   "tmpMaterials":[{"type":1,"material":"ZH OutlineWhite"}],
   "textShortName":"zh_cn","titleLogo":{"shortName":"logo_zh"},"bold":false},
  {"language":"KO","abbreviation":"ko","font":"Assets/Fonts/wqy-microhei.ttc",
   "meshProFont":{"name":"MicroHei SDF","font":"Assets/Fonts/wqy-microhei.ttc"},
   "textShortName":"ko","bold":true}
]})";

// Adds prefs, resources and the two models to the content fixture. A test calls InstallContent
// before MakeModels and waits with WaitLoaded before asking the model anything; TearDown destroys
// whatever models remain.
class LocalizationTest : public content_test::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    engine::PlayerPrefs::Open(dir.path() / "writable" / "PlayerPrefs.json");
    // The directory has to exist before the tables are written: an ofstream creates no
    // directories, and WriteResource does not report a failed open.
    std::filesystem::create_directories(dir / "resources" / "GameText");
    // English spells its key Btn_OK where the other tables use lower case, and only English has
    // "hello", which makes that key a sign of which table is loaded.
    WriteResource("GameText/en.json", R"({"Btn_OK":"OK","level":"Level {0}","hello":"Hello"})");
    WriteResource("GameText/zh_cn.json", R"({"btn_ok":"确定","level":"第{0}关"})");
    WriteResource("GameText/ko.json", R"({"btn_ok":"확인"})");
    engine::BuiltinResources::SetRoot(dir / "resources");
    ProjectConfig::IS_TEST_MODE = false;
  }
  void TearDown() override {
    // The models go first, while the resources, the prefs and the engine they use are still in
    // place.
    DestroyModels();
    engine::BuiltinResources::SetRoot({});
    GameTextModel::SetStartupHandOff(nullptr);
    engine::PlayerPrefs::Close();
    ContentTest::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // call returns.
  void WriteResource(const std::string& rel, const std::string& text) { std::ofstream(dir / "resources" / rel) << text; }

  // Content with the configuration (unless null) and the two font files.
  void InstallContent(const char* config = kConfigJson, bool withFonts = true) {
    catalog::ContentWriter w;
    // Numbers the assets in the order they are added, so their GUIDs stay distinct. Without a
    // configuration the fonts get 1 and 2 instead of 2 and 3.
    int n = 1;
    if (config)
      w.AddAsset({"Assets/Localization/LocalizationConfig.asset", content_test::Guid(n++), catalog::AssetType::Data,
                  "localization.bundle", {"Default"}},
                 config);
    if (withFonts) {
      w.AddAsset({"Assets/Fonts/DejaVuSans.ttf", content_test::Guid(n++), catalog::AssetType::Font, "fonts.bundle", {"Default"}},
                 ReadAll(GORSE_TEST_FONT_LATIN));
      w.AddAsset({"Assets/Fonts/wqy-microhei.ttc", content_test::Guid(n++), catalog::AssetType::Font, "fonts.bundle", {"Default"}},
                 ReadAll(GORSE_TEST_FONT_CJK));
    }
    Install(w);
  }

  // The boot scene's long-lived models; the language model starts loading at once.
  LocalizationModel* MakeModels(bool withTexts = true) {
    // The engine owns the component; the returned pointer is no longer valid after DestroyModels.
    // The texts live on an object of their own, because DestroyModels destroys the two objects
    // separately.
    auto* o = harness.engine().CreateObject("models");
    auto* model = o->AddComponent<LocalizationModel>();
    if (withTexts) harness.engine().CreateObject("texts")->AddComponent<GameTextModel>();
    return model;
  }
  bool WaitLoaded() {
    // Instance is tested first because it is empty before MakeModels and after DestroyModels. The
    // result is false if the model did not load in time, so callers assert it.
    return RunUntil([] { return LocalizationModel::Instance && LocalizationModel::Instance->Isloaded(); });
  }
  void DestroyModels() {
    // Either instance may be empty: many tests create no text model, and TearDown calls this again
    // after a test has already done so.
    if (auto* m = LocalizationModel::Instance.get()) harness.engine().Destroy(m->sceneObject());
    if (auto* t = GameTextModel::Instance.get()) harness.engine().Destroy(t->sceneObject());
    // Runs a frame after the Destroy calls, so that work left to the frame loop is done before the
    // references are dropped and new models are made.
    harness.Frames(1);
    LocalizationModel::Instance.reset();
    GameTextModel::Instance.reset();
  }
  // Matches part of a message at exactly the given level, among those the harness still holds, so
  // an old message counts until ClearLog.
  bool Logged(engine::LogLevel level, std::string_view fragment) {
    for (const auto& t : harness.texts(level))
      if (t.find(fragment) != std::string::npos) return true;
    return false;
  }
};

}  // namespace text_test
