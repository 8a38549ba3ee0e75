// The crash watch: the threshold of 30 reports (a reset does not delay it), the record format,
// the newest 64 KiB of details, one force-restart window however many errors follow, and the
// window's button restarting into a fresh start-up scene; a script error storm on the example
// game leaves the host up.
#include <gtest/gtest.h>

#include "boot/ApplicationManager.h"
#include "boot/ExceptionMonitor.h"
#include "boot/ForceRestartWindow.h"
#include "lua/LuaManager.h"
#include "platform/engine/Button.h"
#include "tests/boot/ExampleBoot.h"
#include "tests/boot/ExampleContent.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::BootedContent;
using gorse::test::ExampleGame;
using gorse::test::kInitScene;

class CrashWatch : public ExampleGame {};

TEST_F(CrashWatch, TheThirtiethReportAsksForTheWindowAndAResetDoesNotDelayIt) {
  struct Case {
    int reportsBeforeReset;
    int reportsAfterReset;
    int64_t windowsAsked;  // by the last report
  } cases[] = {{29, 0, 0}, {30, 0, 1}, {29, 1, 1}, {10, 19, 0}, {10, 20, 1}};
  for (const Case& c : cases) {
    ExceptionMonitor monitor;
    monitor.Register();
    int64_t asked = 0;
    for (int i = 0; i < c.reportsBeforeReset + c.reportsAfterReset; ++i) {
      if (i == c.reportsBeforeReset) monitor.ResetExceptionDetail();
      monitor.RecordException("e");
      // No content system here: each ask ends at once with nothing to show, so none stays open.
      asked = monitor.windowsOpened();
    }
    EXPECT_EQ(asked, c.windowsAsked) << c.reportsBeforeReset << " + " << c.reportsAfterReset;
    EXPECT_EQ(monitor.totalExceptionCount, c.reportsBeforeReset + c.reportsAfterReset);
    EXPECT_EQ(monitor.exceptionDetailCount, c.reportsAfterReset > 0 ? c.reportsAfterReset : c.reportsBeforeReset);
  }
}

TEST_F(CrashWatch, DetailsAreRecordsAndKeepTheNewest64KiB) {
  ExceptionMonitor monitor;
  monitor.Register();
  monitor.RecordException("a");
  monitor.RecordException("b");
  EXPECT_EQ(monitor.exceptionDetailStr, "****\na****\nb");
  ExceptionMonitor::RecordDBException("db");
  EXPECT_EQ(monitor.exceptionDetailStr, "****\na****\nb****\ndb");
  EXPECT_EQ(monitor.exceptionDetailCount, 2) << "database lines are kept, not counted";
  monitor.ResetExceptionDetail();
  for (int i = 0; i < 5000; ++i) monitor.RecordException(fmt::format("error {} {}", i, std::string(40, 'x')));
  EXPECT_LE(monitor.exceptionDetailStr.size(), ExceptionMonitor::kMaxDetailBytes);
  EXPECT_GT(monitor.exceptionDetailStr.size(), ExceptionMonitor::kMaxDetailBytes - 100);
  EXPECT_EQ(monitor.exceptionDetailStr.rfind("****\n", 0), 0u) << "starts at a whole record";
  EXPECT_NE(monitor.exceptionDetailStr.find("error 4999 "), std::string::npos) << "the newest stay";
  EXPECT_EQ(monitor.exceptionDetailStr.find("error 0 "), std::string::npos) << "the oldest go";
  // One record larger than the cap keeps its newest bytes.
  monitor.RecordException(std::string(100 * 1024, 'y') + "tail");
  EXPECT_EQ(monitor.exceptionDetailStr.size(), ExceptionMonitor::kMaxDetailBytes);
  EXPECT_EQ(monitor.exceptionDetailStr.substr(monitor.exceptionDetailStr.size() - 4), "tail");
}

TEST_F(CrashWatch, WithoutAMonitorNothingIsRecordedOrOpened) {
  ASSERT_EQ(ExceptionMonitor::Get(), nullptr);
  ExceptionMonitor::RecordDBException("nobody listens");
  ExceptionMonitor::OpenForceRestartWindow("force_restart_desc");
  SUCCEED();
}

// A test build's hooks: 40 reported errors and one raised error in every frame from the 5th on,
// for 100 frames, in the first boot only.
constexpr std::string_view kStormHooks = R"(
local Hooks = {}
function Hooks.update(frame)
  if PlayerPrefs.GetInt('storm_done', 0) == 1 then return end
  if frame >= 105 then PlayerPrefs.SetInt('storm_done', 1) end
  if frame < 5 or frame >= 105 then return end
  for i = 1, 40 do ExceptionMonitor.Instance:RecordException(('storm %d.%d: %s'):format(frame, i, string.rep('z', 200))) end
  error('storm raised in frame ' .. frame)
end
return Hooks
)";

std::vector<ForceRestartWindow*> Windows(BootedContent& boot) {
  return boot.fixture().engine().FindObjectsOfType<ForceRestartWindow>(true);
}

TEST_F(CrashWatch, AnErrorStormOpensOneWindowKeepsTheHostUpAndItsButtonRestarts) {
  ASSERT_NO_FATAL_FAILURE(Pack([](const fs::path& src) {
    ASSERT_TRUE(engine::WriteFileAtomic(src / "Scripts" / "Lua" / "game" / "debug_hooks.lua", kStormHooks));
  }));
  BootedContent boot(run, kInitScene);
  // The application manager lives in the first scene; this test starts at the start-up scene.
  auto* app = boot.fixture().engine().CreateObject("ApplicationManager")->AddComponent<ApplicationManager>();
  app->_initScene.guid = kInitScene;
  LuaManager* firstManager = nullptr;
  ASSERT_EQ(boot.Frames(3), 3);
  firstManager = LuaManager::Instance();
  ASSERT_NE(firstManager, nullptr);
  ASSERT_EQ(boot.Frames(120), 120) << "the host stays up through the storm\n" << boot.Log().substr(0, 4000);
  ExceptionMonitor* monitor = ExceptionMonitor::Get();
  ASSERT_NE(monitor, nullptr);
  engine::Ref<ExceptionMonitor> oldMonitor(monitor);
  engine::Ref<LuaManager> oldManager(firstManager);
  EXPECT_EQ(monitor->totalExceptionCount, 100 * 41);
  EXPECT_EQ(monitor->windowsOpened(), 1);
  EXPECT_GT(monitor->suppressedWindows(), 4000);
  EXPECT_LE(monitor->exceptionDetailStr.size(), ExceptionMonitor::kMaxDetailBytes);
  ASSERT_EQ(Windows(boot).size(), 1u) << "one window, not a stack of them";
  EXPECT_EQ(boot.Count("storm raised in frame"), 100u) << "every raised error is logged";

  // The window's one button: a restart into a fresh start-up scene, scripts and watch anew.
  auto* button = Windows(boot).front()->sceneObject()->GetComponentInChildren<engine::Button>(true);
  ASSERT_NE(button, nullptr);
  button->Click();
  boot.Frames(10);
  EXPECT_EQ(boot.Count("[LuaManager]Initialize"), 2u) << boot.Log().substr(boot.Log().size() - 3000);
  EXPECT_EQ(boot.Count("[game] LuaDestroy after"), 1u) << "the old scripts shut down once";
  EXPECT_NE(LuaManager::Instance(), nullptr);
  EXPECT_FALSE(oldManager) << "a new manager with a new environment";
  EXPECT_TRUE(Windows(boot).empty()) << "the window went with the old scene";
  ASSERT_NE(ExceptionMonitor::Get(), nullptr);
  EXPECT_FALSE(oldMonitor) << "the watch went with the old scene";
  EXPECT_EQ(ExceptionMonitor::Get()->windowsOpened(), 0);
}

}  // namespace
