// `gorse run` and `gorse exec` from the outside, on their shared Host: SIGINT/SIGTERM end a run
// in order (LuaDestroy once) with 130/143, and prefs that cannot be saved at quit fail the run.
// The signal is sent only after the child printed a line that says it is running.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/Files.h"
#include "tests/boot/RunGorse.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::Count;
using gorse::test::ProcessResult;
using gorse::test::RunGorse;
using gorse::test::TempDir;

// One row of the signal suite: name becomes the test's suffix, signo goes to the child, and status
// is the exit code expected back, which is 128 plus the signal number: SIGINT is 2 and gives 130,
// SIGTERM is 15 and gives 143.
struct SignalCase {
  const char* name;
  int signo;
  int status;
};

// GoogleTest builds a new fixture for each test and parameter, so the interrupt and terminate runs
// get separate directories and never see each other's scripts or prefs.
class HostSignalTest : public testing::TestWithParam<SignalCase> {
 protected:
  TempDir dir;
};

TEST_P(HostSignalTest, ExecShutsDownInOrderAndRunsLuaDestroyOnce) {
  // Endless frames; the second one says so on stderr (unbuffered, unlike print), so the
  // signal lands while frames run.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "endless.lua", std::string_view(R"(
    local frames = 0
    function Awake() end function Start() end
    function LuaUpdate(dt)
      frames = frames + 1
      if frames == 2 then io.stderr:write("frames are running\n") end
    end
    function LuaFixedUpdate() end function LuaLateUpdate() end
    function LuaOnApplicationPause(p) end function LuaOnApplicationFocus(f) end
    function LuaDestroy() print("LuaDestroy after " .. (frames >= 2 and "frames" or "none")) end
  )")));
  // The huge frame budget keeps the script from finishing before the signal arrives. A child that
  // ignored the signal would be killed at RunGorse's 60 s limit with 137, which matches neither
  // expected status.
  ProcessResult r = RunGorse({"exec", (dir / "endless.lua").string(), "--frames", "100000000", "--writable",
                              (dir / "w").string()},
                             "frames are running", GetParam().signo);
  // This has to hold first: the signal is sent only when the line appears, so without it the exit
  // status says nothing about signal handling.
  ASSERT_TRUE(r.sawLine) << r.output;
  EXPECT_EQ(r.exitCode, GetParam().status) << r.output;
  // Counting rather than finding catches a second LuaDestroy. The word "frames" comes from the
  // script's own counter being at least 2, so it also shows that the same Lua state lived from the
  // frames to the shutdown.
  EXPECT_EQ(Count(r.output, "LuaDestroy after frames"), 1u) << r.output;
  EXPECT_NE(r.output.find("gorse exec: stop requested by signal"), std::string::npos) << r.output;
}

TEST_P(HostSignalTest, RunShutsDownInOrder) {
  // The smallest content that shows activity: one scene with one spinner, whose "S spins at" line
  // is the cue for sending the signal.
  fs::create_directories(dir / "content");
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "content" / "demo.json",
                                      std::string_view(R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S"}]}}})")));
  // Real time, no frame budget: only the signal ends it.
  ProcessResult r = RunGorse({"run", (dir / "content").string(), "--writable", (dir / "w").string()},
                             "S spins at", GetParam().signo);
  ASSERT_TRUE(r.sawLine) << r.output;
  EXPECT_EQ(r.exitCode, GetParam().status) << r.output;
  EXPECT_NE(r.output.find("gorse run: stop requested by signal"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("demo: quitting after"), std::string::npos) << "quit callbacks ran\n" << r.output;
  // Exactly one match is required, so both a skipped teardown and a repeated one fail here.
  EXPECT_EQ(Count(r.output, "S stopped at"), 1u) << "objects torn down once\n" << r.output;
  EXPECT_TRUE(engine::ReadFileText(dir / "w" / "PlayerPrefs.json").has_value()) << "prefs saved at quit";
}

// The lambda turns the row's name into the suffix, as in
// Signals/HostSignalTest.RunShutsDownInOrder/Interrupt; without it the tests would be numbered 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Signals, HostSignalTest,
                         testing::Values(SignalCase{"Interrupt", SIGINT, 130}, SignalCase{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostCli, PrefsThatCannotBeSavedAtQuitAreANonZeroExit) {
  TempDir dir;
  fs::create_directories(dir / "content");
  // The content carries its own quit time of 0.1 s, so the two run cases below end by themselves
  // without a signal or a frame budget.
  ASSERT_TRUE(engine::WriteFileAtomic(
      dir / "content" / "demo.json",
      std::string_view(R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S"}]}},"quitAfterSeconds":0.1})")));
  // Awake changes a pref so that there is something to save when the two frames are over.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "prefs.lua", std::string_view(R"(
    function Awake() PlayerPrefs.SetInt("changed", 1) end function Start() end function LuaUpdate(dt) end
    function LuaFixedUpdate() end function LuaLateUpdate() end function LuaOnApplicationPause(p) end
    function LuaOnApplicationFocus(f) end function LuaDestroy() end
  )")));
  // Here the script leaves through os.exit while its top-level code runs, before it has defined
  // any lifecycle function. The failed save must still turn the requested 0 into 1.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "exit0.lua", std::string_view(R"(
    PlayerPrefs.SetInt("changed", 1) os.exit(0)
  )")));
  // The counterpart with a status that is already a failure: the script's 3 must survive and not
  // be replaced by 1, while the save error is still printed.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "exit3.lua", std::string_view(R"(
    PlayerPrefs.SetInt("changed", 1) os.exit(3)
  )")));
  const std::string content = (dir / "content").string();
  const std::string good = (dir / "w").string();
  // /proc: a directory that exists and passes the access check, yet takes no new files.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // expected in the output, or null
  } cases[] = {
      {{"run", content, "--fixed-step", "0.02", "--writable", "/proc"}, 1,
       "gorse run: engine: player prefs could not be saved at quit"},
      {{"run", content, "--fixed-step", "0.02", "--writable", good}, 0, nullptr},
      {{"exec", (dir / "prefs.lua").string(), "--frames", "2", "--writable", "/proc"}, 1,
       "gorse exec: engine: player prefs could not be saved at quit"},
      {{"exec", (dir / "prefs.lua").string(), "--frames", "2", "--writable", good}, 0, nullptr},
      {{"exec", (dir / "exit0.lua").string(), "--writable", "/proc"}, 1, "player prefs could not be saved at quit"},
      {{"exec", (dir / "exit3.lua").string(), "--writable", "/proc"}, 3, "player prefs could not be saved at quit"},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunGorse(c.args);
    std::string what = c.args[0] + " " + c.args[1] + " " + c.args.back();
    EXPECT_EQ(r.exitCode, c.status) << what << "\n" << r.output;
    // Rows with a null message are the controls. They repeat the same run or script with a
    // writable directory and expect 0, which ties the failures to the directory and not to the
    // script or content.
    if (c.message) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << what << "\n" << r.output;
    }
  }
}

}  // namespace
