// The start-up chain on the example game, booted in process at the start-up scene: the
// vital-assets load and its one hand-over, the step log lines, what stops it with a named
// error (a corrupt script bundle, a missing data list, no scripts), and the content check whose
// retry starts a second run that alone hands over.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "boot/DebugInfo.h"
#include "boot/InitView.h"
#include "boot/InitializeManager.h"
#include "boot/LoadingBackground.h"
#include "boot/core/Settings.h"
#include "lua/LuaManager.h"
#include "platform/engine/Button.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/RectTransform.h"
#include "tests/boot/ExampleBoot.h"
#include "tests/boot/ExampleContent.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::BootedContent;
using gorse::test::ExampleGame;
using gorse::test::kInitScene;

class BootChain : public ExampleGame {};

// Returns null while the scene has no driver yet, so callers check the result before using it. It
// searches anew on each call and keeps no pointer between frames.
InitializeManager* Driver(BootedContent& boot) {
  auto drivers = boot.fixture().engine().FindObjectsOfType<InitializeManager>(true);
  return drivers.empty() ? nullptr : drivers.front();
}

TEST_F(BootChain, TheStartUpSceneLoadsListsAndScriptsAndHandsOverOnce) {
  // An ASSERT that fails inside Pack only leaves Pack; this wrapper ends the test as well, so
  // nothing is booted from half-packed content.
  ASSERT_NO_FATAL_FAILURE(Pack());
  BootedContent boot(run, kInitScene);
  boot.Frames(10);
  // The steps in their order: locations, count, one load per script, the list callback, the
  // last script, the hand-over, the scripts' own Awake and Start.
  size_t at = 0;
  // Each search starts where the previous step was found, so the loop proves the order and not
  // just the presence of the lines. The numbers 7, 8 and 16 describe the example content: adding a
  // script or a data list there means changing them here.
  for (const char* step : {"test4", "lua asset count:7", "Try load lua:Assets/Scripts/Lua/main.lua.bytes", "test1",
                           "test2", "test5", "test6", "[LuaManager]Initialize", "[game] Awake", "[game] Start: 8 data lists, 16 entries"}) {
    at = boot.Find(step, at);
    ASSERT_NE(at, std::string::npos) << step << "\n" << boot.Log();
  }
  // The loop above would pass with a second hand-over later in the log, so the count is checked on
  // its own.
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 1u) << boot.Log();
  InitializeManager* driver = Driver(boot);
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(driver->handedOver());
  // The log gave 7 at the beginning; 0 here means that no script load is still outstanding.
  EXPECT_EQ(driver->record()->luaAssetsCount, 0);
  EXPECT_TRUE(boot.fixture().errors().empty()) << boot.Log();
  ASSERT_NE(LuaManager::Instance(), nullptr);
  EXPECT_TRUE(LuaManager::Instance()->Initialized());
}

// One way to damage the content. editSource changes the source tree before packing and editPacked
// changes the packed result afterwards; a case fills in one of them and leaves the other empty.
struct BrokenCase {
  const char* name;
  std::function<void(const fs::path& src)> editSource;
  std::function<void(const fs::path& run)> editPacked;
  const char* error;  // a fragment of the named error
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenContent : public ExampleGame, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenContent, StartUpStopsWithANamedErrorAndTheHostStaysUp) {
  ASSERT_NO_FATAL_FAILURE(Pack(GetParam().editSource));
  // An empty std::function must not be called, as that would throw, hence the test first.
  if (GetParam().editPacked) GetParam().editPacked(run);
  BootedContent boot(run, kInitScene);
  // Fifty is the upper limit. Frames returns how many really ran, and a smaller number below shows
  // that the loop ended by itself.
  const int64_t ran = boot.Frames(50);
  EXPECT_NE(boot.Find(GetParam().error), std::string::npos) << boot.Log();
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 0u) << boot.Log();
  // Headless, the run ends (in order) once the error is out, instead of waiting forever.
  EXPECT_EQ(boot.Count("start-up stopped:"), 1u) << boot.Log();
  EXPECT_LT(ran, 50);
  EXPECT_TRUE(boot.fixture().loop().isShutDown());
}

// Overwrites four bytes in place: in a file of 1000 bytes, those at 500 to 503. Opening for both
// reading and writing keeps the rest of the file, so its length stays the same and only the
// content is damaged.
void FlipBytesInTheMiddle(const fs::path& file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(f.tellg());
  f.seekp(size / 2);
  f.write("\xde\xad\xbe\xef", 4);
}

// The corrupt bundle has to be made after packing, because the bundle does not exist before; the
// other two cases remove sources so that the packer never sees them. The names become part of the
// test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenContent,
    testing::Values(
        BrokenCase{"CorruptScriptBundle", {}, [](const fs::path& run) { FlipBytesInTheMiddle(run / "content" / "lua.bundle"); },
                   "did not load; start-up cannot complete"},
        BrokenCase{"MissingDataList",
                   [](const fs::path& src) { fs::remove(src / "DataConfig" / "SceneConfig.asset.json"); },
                   {},
                   "data list Assets/DataConfig/SceneConfig.asset is not in the content"},
        BrokenCase{"NoScripts",
                   [](const fs::path& src) { fs::remove_all(src / "Scripts"); },
                   {},
                   "no content asset carries the label \"Lua\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Boots without naming a scene, so it runs from the first scene on, and needs more frames than the
// test that begins at the start-up scene.
TEST_F(BootChain, FromTheFirstSceneTheBootScreensShowTheLanguagesTextsAndLogo) {
  ASSERT_NO_FATAL_FAILURE(Pack());
  BootedContent boot(run);
  // Set after the host is built but before its first frame, so that the boot finds the language
  // already chosen.
  engine::PlayerPrefs::SetString("LanguageKey", "JA");  // chosen in an earlier run
  boot.Frames(20);
  ASSERT_EQ(boot.Count("[LuaManager]Initialize"), 1u) << boot.Log();
  EXPECT_NE(boot.Find("[game] Awake: boot 1 of this run, language JA"), std::string::npos) << boot.Log();
  engine::Engine& e = boot.fixture().engine();
  auto* bg = e.FindObjectsOfType<LoadingBackground>(true).front();
  // The same number as the 1080 by 1920 row of the scale test further down.
  EXPECT_NEAR(bg->transform()->localScale().x, 0.34798f, 2e-5) << "the portrait default screen";
  auto* title = bg->sceneObject()->FindChild("Title")->GetComponent<engine::Image>();
  ASSERT_NE(title->sprite, nullptr);
  EXPECT_EQ(title->sprite->name, "Assets/UI/logo_jp.png");
  // The logo's width in pixels is taken over as the title's width, so a logo of another size in
  // the example content changes this 60.
  EXPECT_EQ(title->sceneObject()->rectTransform()->sizeDelta().x, 60) << "sized to the logo's pixels";
  auto* view = e.FindObjectsOfType<InitView>(true).front();
  EXPECT_EQ(view->state(), InitViewState::Initialize);
  // Shows that the chosen language reaches the loading text as well as the logo.
  EXPECT_EQ(view->_sliderText->text, "島の準備をしています…");
  auto* version = e.FindObjectsOfType<DebugInfo>(true).front();
  EXPECT_EQ(version->info(), "v1.4.2") << "the client version of build.json";
}

TEST_F(BootChain, WithTheLogSwitchedOffTheBootIsSilentAndTheLogViewerHidden) {
  ASSERT_NO_FATAL_FAILURE(Pack());
  // Written after Pack and before the host is built, so the host starts with the switch off. The
  // file then holds this one key and nothing else.
  ASSERT_TRUE(engine::WriteFileAtomic(run / "build.json", std::string_view(R"({"IS_LOG_ENABLED": false})")));
  BootedContent boot(run);
  engine::PlayerPrefs::SetString("LanguageKey", "EN_US");
  // The first scene: the viewer is there, hidden.
  bool sawViewer = false;
  // Steps one frame at a time and stops at the first sight of the viewer, because it belongs to
  // the first scene and may be gone once the boot moves on.
  for (int i = 0; i < 5 && !sawViewer; ++i) {
    boot.Frames(1);
    for (auto* text : boot.fixture().engine().FindObjectsOfType<engine::Text>(true))
      if (text->sceneObject()->name() == "LogViewer") {
        sawViewer = true;
        EXPECT_FALSE(text->sceneObject()->activeSelf());
      }
  }
  // Without this check the test would pass even if no viewer had ever appeared, since the check
  // for hidden runs only when one is found.
  EXPECT_TRUE(sawViewer);
  boot.Frames(20);
  EXPECT_FALSE(engine::Log::Enabled());
  ASSERT_NE(LuaManager::Instance(), nullptr);
  // With no log lines to look for, completion is read from the LuaManager itself.
  EXPECT_TRUE(LuaManager::Instance()->Initialized()) << "the boot completes, silently";
  for (const char* line : {"Log enabled.", "test4", "lua asset count:", "[LuaManager]Initialize", "[game] Awake"})
    EXPECT_EQ(boot.Find(line), std::string::npos) << line;
}

// Combines the missing data list with the disabled log: the content's lines must vanish while the
// host's errors still come out.
TEST_F(BootChain, WithTheLogSwitchedOffTheHostStillSaysWhyStartUpStopped) {
  ASSERT_NO_FATAL_FAILURE(Pack([](const fs::path& src) { fs::remove(src / "DataConfig" / "SceneConfig.asset.json"); }));
  ASSERT_TRUE(engine::WriteFileAtomic(run / "build.json", std::string_view(R"({"IS_LOG_ENABLED": false})")));
  BootedContent boot(run);
  engine::PlayerPrefs::SetString("LanguageKey", "EN_US");
  boot.Frames(60);
  EXPECT_FALSE(engine::Log::Enabled());
  // The host's errors: what is missing, and that start-up stopped.
  EXPECT_NE(boot.Find("data list Assets/DataConfig/SceneConfig.asset is not in the content"), std::string::npos) << boot.Log();
  EXPECT_EQ(boot.Count("start-up stopped:"), 1u) << boot.Log();
  EXPECT_TRUE(boot.fixture().loop().isShutDown());
  // The content's own lines stay off.
  for (const char* line : {"Log enabled.", "test4", "lua asset count:", "Try load lua:"})
    EXPECT_EQ(boot.Find(line), std::string::npos) << line;
}

// Replaces the map editor's scene by a small one whose entry script stands in the scene itself.
// The same scripts must still be loaded and handed over once, but none of the step lines may
// appear.
TEST_F(BootChain, TheMapEditorsDriverLoadsTheSameWithoutStepLinesOrAView) {
  ASSERT_NO_FATAL_FAILURE(Pack([](const fs::path& src) {
    // The map editor's scene: the bridge's own module search, so the entry is inline.
    ASSERT_TRUE(engine::WriteFileAtomic(src / "Scenes" / "MapEditor.scene.json", std::string_view(R"({"name": "MapEditor",
      "objects": [
        {"name": "LuaManager", "components": [{"type": "LuaManager", "LuaEntry":
          "function Awake() Debug.Log('editor Awake') end function Start() Debug.Log('editor Start') end function LuaUpdate(dt) end"}]},
        {"name": "MEInitialize", "components": [{"type": "MEInitialize"}]}]})")));
  }));
  // The scene is addressed by its content path, without the .json ending that the source file has.
  BootedContent boot(run, "Assets/Scenes/MapEditor.scene");
  boot.Frames(5);
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 1u) << boot.Log();
  EXPECT_NE(boot.Find("editor Start"), std::string::npos) << boot.Log();
  for (const char* step : {"test1", "test4", "lua asset count:", "Try load lua:", "test6"})
    EXPECT_EQ(boot.Find(step), std::string::npos) << step;
  // Must hold before the lookups below, which go through this pointer.
  ASSERT_NE(LuaManager::Instance(), nullptr);
  // Every script arrived, unscrambled, though the editor's entry requires none of them.
  EXPECT_TRUE(LuaManager::Instance()->CustomLoaderMethod("main").has_value());
  EXPECT_NE(LuaManager::Instance()->CustomLoaderMethod("main")->find("function Awake()"), std::string::npos);
}

// The expected scales are width divided by height, times about 0.61863, limited to 1.1. For 1080
// by 1920 the aspect 0.5625 gives 0.34798; for 2340 by 1080 the aspect 2.1667 would give about
// 1.340 and is cut to 1.1. A size of 1707 by 960, aspect 1.77813, lands almost exactly on the
// limit.
TEST(LoadingBackground, ScaleFollowsTheAspectAndIsCappedAt1Point1) {
  struct Case {
    int width, height;
    float scale;
  } cases[] = {{1920, 1080, 1.09978f}, {2340, 1080, 1.1f}, {1080, 1920, 0.34798f}, {1707, 960, 1.1f},
               {960, 960, 0.61863f}, {1080, 2400, 0.27838f}};
  for (const Case& c : cases) {
    const float s = LoadingBackground::BackgroundScale(c.width, c.height);
    // The tolerance of 0.00002 is far smaller than the gap of 0.00022 between 1.09978 and the cap,
    // so a 1920 by 1080 screen that was wrongly capped would fail.
    EXPECT_NEAR(s, c.scale, 2e-5) << c.width << "x" << c.height;
    EXPECT_LE(s, 1.1f);
  }
  EXPECT_LT(LoadingBackground::BackgroundScale(1920, 1080), 1.1f) << "just below the cap";
}

// Each sprite carries its language as its name, so the name of the returned sprite tells which
// field was chosen. The background is used on its own, with no scene around it.
TEST(LoadingBackground, TheTitleLogoIsChosenByItsShortNameWithEnglishForAnyOther) {
  LoadingBackground bg;
  bg.m_loadingLogoEN = std::make_shared<engine::Sprite>(engine::Sprite{"en", 1, 1});
  bg.m_loadingLogoJP = std::make_shared<engine::Sprite>(engine::Sprite{"jp", 1, 1});
  bg.m_loadingLogoKO = std::make_shared<engine::Sprite>(engine::Sprite{"ko", 1, 1});
  bg.m_loadingLogoTW = std::make_shared<engine::Sprite>(engine::Sprite{"tw", 1, 1});
  const std::pair<const char*, const char*> cases[] = {{"loading_logo_en", "en"}, {"loading_logo_jp", "jp"},
                                                       {"loading_logo_ko", "ko"}, {"loading_logo_tw", "tw"},
                                                       {"loading_logo_fr", "en"}, {"", "en"}, {"LOADING_LOGO_JP", "en"}};
  // The match is exact: an unknown key, an empty one and even the right key in capitals all give
  // the English logo.
  for (const auto& [key, name] : cases) EXPECT_EQ(bg.GetLoadingLogoByFilekey(key)->name, name) << key;
}

// Frames until done() or 30 s: the content check waits on real sockets, not on frames.
void RunUntil(BootedContent& boot, const std::function<bool()>& done) {
  // The steady clock is not affected when the system time is changed, so the limit stays 30
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the first frame, so nothing runs if it already holds. Running
  // out of time is not reported here: each caller has to check its condition again afterwards.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    boot.Frames(1);
    // The short pause gives the socket work time to proceed instead of spinning through frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Replaces the first occurrence only. When the text is absent, the ASSERT leaves this function
// with the string unchanged and the test marked as failed; the ASSERT_NO_FATAL_FAILURE around the
// caller then stops the test.
void Replace(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Goes through a failed first run, a retry by the player's button, a second run that succeeds, and
// a retry that comes too late. The two counts to watch are runs(), which must end at 2, and the
// hand-overs, which must end at 1.
TEST_F(BootChain, AFailedContentCheckOffersRetryAndOnlyTheNewestRunHandsOverOnce) {
  // An extra bundle of in-pack content, and the content check switched on in the start-up scene.
  ASSERT_NO_FATAL_FAILURE(Pack([](const fs::path& src) {
    auto labels = *engine::ReadFileText(src / "labels.json");
    Replace(labels, "\"bundles\": [",
            "\"bundles\": [{\"name\": \"extra.bundle\", \"include\": [\"Extra/\"], \"labels\": [\"Default\"]},");
    ASSERT_TRUE(engine::WriteFileAtomic(src / "labels.json", labels));
    fs::create_directories(src / "Extra");
    ASSERT_TRUE(engine::WriteFileAtomic(src / "Extra" / "islands.txt", std::string_view("meadow reef")));
    auto scene = *engine::ReadFileText(src / "Scenes" / "Init.scene.json");
    Replace(scene, "{\"type\": \"InitializeManager\"}", "{\"type\": \"InitializeManager\", \"checkContent\": true}");
    ASSERT_TRUE(engine::WriteFileAtomic(src / "Scenes" / "Init.scene.json", scene));
  }));
  // The bundle is not on the device yet and the content server does not answer (nothing listens
  // on port 1), so the first check fails.
  fs::rename(run / "content" / "extra.bundle", dir / "extra.bundle");
  // Set before the host is built, so the first content check already uses the address that does
  // not answer.
  Settings::Instance().Set("CONTENT_URL", "http://127.0.0.1:1");
  BootedContent boot(run, kInitScene);
  // Without a player, a start-up failure ends the run, as the broken-content tests show. An empty
  // listener removes that reaction, so the loop stays alive until retry is pressed.
  InitializeManager::SetFailureListener({});  // a player is here to press retry
  InitializeManager* driver = nullptr;
  RunUntil(boot, [&] {
    // Looked up again in each round, because the driver may not exist in the first frames; the
    // pointer found last is used for the rest of the test.
    driver = Driver(boot);
    return driver != nullptr && !driver->failure().empty();
  });
  ASSERT_NE(driver, nullptr) << boot.Log();
  // Pins down which failure occurred: a different start-up error would also have ended the wait
  // above.
  ASSERT_NE(driver->failure().find("the content check failed"), std::string::npos) << boot.Log();
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 0u);
  auto* view = boot.fixture().engine().FindObjectsOfType<InitView>(true).front();
  // Gives the error window time to open. Its scale tells its state: 1 is open, 0 is closed.
  boot.Frames(20);
  EXPECT_EQ(view->_errorWindow->transform()->localScale().x, 1.0f) << "the error window is open";

  // The bundle arrives (as if fetched meanwhile); retry starts the second run.
  fs::rename(dir / "extra.bundle", run / "content" / "extra.bundle");
  auto* retry = view->_errorWindow->FindChild("RetryButton")->GetComponent<engine::Button>();
  // Presses the real button, so the wiring from the window to the driver is tested along with the
  // retry. The window must be closed before another frame has run.
  retry->Click();
  EXPECT_EQ(view->_errorWindow->transform()->localScale().x, 0.0f) << "closed at once";
  EXPECT_EQ(driver->runs(), 2u);
  // The second run involves real work outside the frames, so it is awaited by condition and not by
  // a fixed number of frames.
  RunUntil(boot, [&] { return driver->handedOver(); });
  ASSERT_TRUE(driver->handedOver()) << boot.Log();
  // Extra frames after the hand-over, in which a second one from the older run would show up in
  // the counts below.
  boot.Frames(5);
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 1u) << boot.Log();
  EXPECT_EQ(boot.Count("[game] Awake"), 1u);
  // A late retry after the hand-over starts nothing.
  driver->Initialize();
  // Leaves time for a run to begin if the late call had started one; the unchanged run count
  // proves that none did.
  boot.Frames(5);
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 1u);
  EXPECT_EQ(driver->runs(), 2u);
}

}  // namespace
