// The Lua demo played by its input file through the real `gorse exec`: the lobby reacts to the
// taps, typing and drags, and a replay on a fresh writable directory prints the same run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

// stdout only: the log on stderr carries wall-clock details.
std::string RunDemo(const std::string& writable, int* exitCode) {
  const std::string src = GORSE_SOURCE_DIR;
  gorse::test::ProcessOptions o;
  o.discardStderr = true;
  gorse::test::ProcessResult r = gorse::test::RunProcess(
      GORSE_BIN, {"exec", src + "/examples/demo-lua/main.lua", "--frames", "150", "--fixed-step", "0.02", "--writable",
                  writable, "--input", src + "/examples/demo-lua/input.json"},
      o);
  *exitCode = r.exitCode;
  return r.output;
}

TEST(DemoReplayTest, TheInputFilePlaysTheLobbyTheSameEveryTime) {
  gorse::test::TempDir a, b;
  int codeA = -1, codeB = -1;
  std::string first = RunDemo(a.path().string(), &codeA);
  std::string replay = RunDemo(b.path().string(), &codeB);
  EXPECT_EQ(codeA, 0) << first;
  EXPECT_EQ(codeB, 0) << replay;
  for (const char* line : {"Settings clicked at frame 10", "settings panel in at x=290", "name submitted: Ada",
                           "Play clicked at frame 60 (play #1)", "Shop clicked at frame 120", "leaderboard at row 5 of 1000"}) {
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  }
  EXPECT_EQ(first, replay);
}

}  // namespace
