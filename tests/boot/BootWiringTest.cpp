// What the host connects around the boot chain: the support desk follows the language model,
// the loading bar is the eased slider (exact frame counts), and the device profile's screen is
// the one the boot screens lay out for (a bad profile is refused, logged, and the boot goes on).
#include <gtest/gtest.h>

#include <fstream>

#include "boot/InitView.h"
#include "boot/LoadingBackground.h"
#include "boot/core/Settings.h"
#include "lua/LuaManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Loop.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Screen.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"
#include "platform/engine/ui/Selectables.h"
#include "platform/services/HelpDesk.h"
#include "sdk/AiHelpManager.h"
#include "tests/boot/ExampleBoot.h"
#include "tests/boot/ExampleContent.h"
#include "text/LocalizationModel.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::BootedContent;
using gorse::test::ExampleGame;
using gorse::test::kInitScene;

class FreshDesk : public ExampleGame {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Both objects are process-wide singletons. Resetting them on both sides of a test keeps
  // recorded languages and a pending FailNext from leaking into the next one.
  static void Reset() {
    services::HelpDesk::Instance().Reset();
    Tandem::AiHelpManager::Instance().Reset();
  }
};

TEST_F(FreshDesk, TheSupportDeskStartsInAndFollowsTheGamesLanguage) {
  ASSERT_NO_FATAL_FAILURE(Pack());
  {
    BootedContent boot(run);
    // Has to come after the host is built and before the first frames, because the model picks up
    // the saved language while the game starts.
    engine::PlayerPrefs::SetString("LanguageKey", "JA");
    boot.Frames(20);
    ASSERT_NE(LuaManager::Instance(), nullptr);
    ASSERT_TRUE(LuaManager::Instance()->Initialized()) << boot.Log();
    LocalizationModel* model = LocalizationModel::Instance.get();
    ASSERT_NE(model, nullptr);

    // The desk starts in the model's language.
    Tandem::AiHelpManager::Instance().Init();
    // The desk uses its own codes: JA becomes "ja", ZH_TW becomes "zh_TW" and EN_US becomes "en".
    EXPECT_EQ(services::HelpDesk::Instance().state().language, "ja");

    // A change from a script, one from the host, and one the configuration lacks (which the
    // model turns into EN_US): the desk gets each language the model ends up in.
    ASSERT_EQ(LuaManager::Instance()->Environment()->DoString(
                  "LocalizationModel.Instance:ChangeLanguageWithString(' ZH_TW ')", "change"),
              script::CallStatus::Ok)
        << boot.Log();
    // The script passed the name with a space on either side, so the lookup must trim it.
    EXPECT_EQ(model->GetCurLanguage(), Language::ZH_TW);
    EXPECT_EQ(services::HelpDesk::Instance().state().language, "zh_TW");
    model->ChangeLanguage(Language::JA);
    model->ChangeLanguage(Language::KO);
    EXPECT_EQ(model->GetCurLanguage(), Language::EN_US);
    // One entry per step: Init, the script's change, the host's JA, then KO arriving as "en". An
    // exact match also shows that no change was reported twice and that KO itself never reached
    // the desk.
    const std::vector<std::string> expected = {"ja", "zh_TW", "ja", "en"};
    EXPECT_EQ(services::HelpDesk::Instance().state().languages, expected);

    // A desk that throws does not stop the language change: the texts still reload.
    services::HelpDesk::Instance().FailNext("UpdateSDKLanguage", "desk offline");
    model->ChangeLanguage(Language::JA);
    EXPECT_EQ(model->GetCurLanguage(), Language::JA);
    EXPECT_TRUE(boot.fixture().Logged("desk offline")) << boot.Log();
    // The choice is saved even though the desk threw during the same change.
    EXPECT_EQ(engine::PlayerPrefs::GetString("LanguageKey"), "JA");
  }
  // The host is gone: its link with it.
  EXPECT_EQ(Tandem::AiHelpManager::CurrentLanguage, nullptr);
  // Checked outside the block because it is the destruction of boot that removes the listeners;
  // one left behind would be called by a later test's model.
  EXPECT_EQ(LocalizationModel::LanguageChanged().size(), 0u);
}

TEST(InitViewBar, TheLoadingBarIsTheEasedSliderWithItsExactFrameCounts) {
  engine::Engine eng;
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
  engine::SceneObject* root = eng.CreateUIObject("InitializeManager");
  engine::SceneObject* bar = eng.CreateUIObject("Slider");
  bar->SetParent(root, false);
  auto* slider = bar->AddComponent<engine::Slider>();
  // The slider and its parent link must be in place first: the view's _slider is checked right
  // after this call, with no frame run in between.
  auto* view = root->AddComponent<InitView>();
  ASSERT_NE(view->_slider.get(), nullptr) << "the bar's object gets its eased slider";
  EXPECT_EQ(view->_slider->slider(), slider);

  view->UpdateState(InitViewState::Download);
  view->UpdateProgress(1.0f, 4.0 * 1024 * 1024);
  int frames = 0;
  // The cap of 1000 turns a bar that never arrives into a failed count instead of a hang.
  while (view->IsStillDownloading() && frames < 1000) {
    loop.RunFrame();
    ++frames;
  }
  // 2 s at 60 frames a second is 120. The 0.02 s fixed step does not drive the bar; at that rate
  // it would take 100.
  EXPECT_EQ(frames, 120) << "the whole bar in 2 s of 60 frames";
  // Compared exactly, so the easing has to land on 1, not just close to it.
  EXPECT_EQ(slider->value(), 1.0f);
  view->UpdateProgress(0.25f, 4.0 * 1024 * 1024);
  loop.RunFrame();
  // Only upward moves are eased; a lower value is shown at once.
  EXPECT_EQ(view->displayedProgress(), 0.25f) << "down in one frame";
  EXPECT_TRUE(view->IsStillDownloading());
  view->UpdateState(InitViewState::Initialize);
  // The bar still stands at 0.25, so here it is the state, not the progress, that ends the
  // download.
  EXPECT_FALSE(view->IsStillDownloading());
}

// Opening truncates, so the cases can reuse one file name, and the stream closes on return, before
// the boot reads the file.
void WriteFile(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

class DeviceScreen : public ExampleGame {};

TEST_F(DeviceScreen, TheBackgroundScalesForTheProfilesScreen) {
  ASSERT_NO_FATAL_FAILURE(Pack());
  struct Case {
    const char* name;
    const char* profile;
    int width, height;
    float scale;
  } cases[] = {
      {"tall phone", R"({"width": 1080, "height": 2400, "dpi": 440, "safeArea": {"x": 0, "y": 80, "width": 1080, "height": 2240}})",
       1080, 2400, 0.27838f},
      {"tablet, landscape", R"({"width": 2560, "height": 1600, "dpi": 320, "orientation": "LandscapeLeft", "language": "ja"})",
       2560, 1600, 0.98981f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "device.json", c.profile);
    // Must be set again for each case and before the boot is built: the destructor of
    // BootedContent clears all settings, and the constructor is what reads the profile.
    Settings::Instance().Set("DEVICE_PROFILE", (dir / "device.json").string());
    BootedContent boot(run, kInitScene);
    boot.Frames(3);
    EXPECT_EQ(engine::Screen::width(), c.width);
    EXPECT_EQ(engine::Screen::height(), c.height);
    auto backgrounds = boot.fixture().engine().FindObjectsOfType<LoadingBackground>(true);
    ASSERT_EQ(backgrounds.size(), 1u) << boot.Log();
    // The expected scale follows width over height: 0.27838 / (1080 / 2400) and 0.98981 / (2560 /
    // 1600) both give about 0.6186. The tolerance fits values written to five decimals.
    EXPECT_NEAR(backgrounds.front()->transform()->localScale().x, c.scale, 2e-5);
    EXPECT_EQ(boot.Count("screen refused"), 0u) << boot.Log();
  }
  // The tall phone's safe area and density came along.
  WriteFile(dir / "device.json", cases[0].profile);
  Settings::Instance().Set("DEVICE_PROFILE", (dir / "device.json").string());
  // No frames are run here: the profile's screen is already in force when the constructor returns.
  BootedContent boot(run, kInitScene);
  EXPECT_EQ(engine::Screen::safeArea().y, 80.0f);
  EXPECT_EQ(engine::Screen::dpi(), 440.0f);
}

TEST_F(DeviceScreen, AProfileWithAbsurdValuesOrControlCharactersIsRefusedAndTheBootGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Pack());
  // The width cases cover zero, a whole number that is far too large, and a fraction. Some later
  // cases give no size at all, yet one bad field is enough to refuse the profile.
  struct Case {
    const char* profile;
    const char* why;
  } cases[] = {
      {R"({"width": 0, "height": 1920})", "width and height must be whole numbers"},
      {R"({"width": 1e9, "height": 1920})", "width and height must be whole numbers"},
      {R"({"width": 1080.5, "height": 1920})", "width and height must be whole numbers"},
      {R"({"dpi": -3})", "dpi must be a number above 0"},
      {R"({"orientation": "Portrait\u001b[2J"})", "unknown orientation 'Portrait\\x1b[2J'"},
      {R"({"safeArea": "all"})", "safeArea must be an object"},
      {"[1080, 1920]", "expected a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    WriteFile(dir / "device.json", c.profile);
    Settings::Instance().Set("DEVICE_PROFILE", (dir / "device.json").string());
    BootedContent boot(run, kInitScene);
    boot.Frames(10);
    // The count of 1 means the refusal is logged once per boot, and the message names the size
    // that stays.
    EXPECT_EQ(boot.Count("screen refused, keeping 1080x1920"), 1u) << boot.Log();
    // For the orientation case the JSON escape decodes to a real ESC byte, and the log must show
    // it as the four characters \x1b.
    EXPECT_NE(boot.Find(c.why), std::string::npos) << boot.Log();
    EXPECT_EQ(boot.Log().find('\x1b'), std::string::npos) << "no raw escape in the log";
    EXPECT_EQ(engine::Screen::width(), 1080);
    EXPECT_EQ(engine::Screen::height(), 1920);
    auto backgrounds = boot.fixture().engine().FindObjectsOfType<LoadingBackground>(true);
    ASSERT_EQ(backgrounds.size(), 1u);
    // Same ratio as in the test above: 1080 / 1920 is 0.5625, times about 0.6186 gives 0.348.
    EXPECT_NEAR(backgrounds.front()->transform()->localScale().x, 0.34798f, 2e-5) << "the default screen";
    EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 1u) << "the boot completes";
  }
}

}  // namespace
