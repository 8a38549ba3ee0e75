// The Lua demo played by its input file through the real `gorse exec`: the lobby reacts to the
// taps, typing and drags, and a replay on a fresh writable directory prints the same run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/support/TempDir.h"

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// stdout only: the log on stderr carries wall-clock details.
std::string RunDemo(const std::string& writable, int* exitCode) {
  std::string src = GORSE_SOURCE_DIR;
  std::string cmd = Quote(GORSE_BIN) + " exec " + Quote(src + "/examples/demo-lua/main.lua") +
                    " --frames 150 --fixed-step 0.02 --writable " + Quote(writable) + " --input " +
                    Quote(src + "/examples/demo-lua/input.json") + " 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  int status = ::pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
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
