// `gorse run` from the outside: the built binary with bad and good arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/Files.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#ifndef GORSE_BIN
#error "GORSE_BIN must name the gorse executable"
#endif

namespace {

using Result = gorse::test::ProcessResult;

// Starts the real gorse executable as a child process and judges it by exit code and printed
// output alone. The fixture gives each test a temporary directory with a small demo.json, an empty
// directory and a path for writable data; a test changes these files, runs the binary and looks
// for fragments of the log. A table covers bad arguments and input files, and the remaining tests
// cover broken content, frame counts, repeatable logs, saved preferences and scripted input. The
// fixed step ties simulated time to the frame number, which lets expectations name exact frames.
Result RunGorse(const std::vector<std::string>& args) { return gorse::test::RunProcess(GORSE_BIN, args); }

class RunCommandTest : public testing::Test {
 protected:
  // The writable directory is left out on purpose of this setup: runs that are given it have to
  // create it themselves.
  RunCommandTest() {
    std::filesystem::create_directories(content);
    std::filesystem::create_directories(empty);
    // The 0.2 s limit makes the content quit on its own, so a test that wants another end must
    // write a different demo.
    WriteDemo(R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S","degreesPerSecond":90}]}},"quitAfterSeconds":0.2})");
  }
  // A fatal gtest assertion returns from the function around it, which works only in a void
  // function, not in a constructor. A failed write ends this helper, not the calling test.
  void WriteDemo(std::string_view json) { ASSERT_TRUE(engine::WriteFileAtomic(content / "demo.json", json)); }

  // Must stay above the paths below, which are built from it in declaration order.
  gorse::test::TempDir dir;
  std::filesystem::path content = dir / "content";
  std::filesystem::path empty = dir / "empty";
  std::filesystem::path writable = dir / "writable";
};

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "$C" = content dir, "$E" = empty dir, "$D" = temp dir
  int exitCode;
  const char* message;
};

class RunBadInputTest : public RunCommandTest, public testing::WithParamInterface<BadCase> {};

TEST_P(RunBadInputTest, FailsWithAClearMessage) {
  std::vector<std::string> args{"run"};
  // Copied, since the table entry is const and the placeholder is replaced in place.
  for (std::string a : GetParam().args) {
    if (a == "$C") a = content.string();
    if (a == "$E") a = empty.string();
    // rfind with position 0 is a prefix test, so "$D/nowhere" becomes the temp path plus
    // "/nowhere". "$C" and "$E" are replaced only when they are the whole argument.
    if (a.rfind("$D", 0) == 0) a = dir.path().string() + a.substr(2);
    args.push_back(a);
  }
  // These files are written for each case, whether it uses them or not, so that a table row only
  // has to name one.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "afile", std::string_view("x")));
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "bad-settings.json", std::string_view("{nope")));
  // The first event is valid and the second is not, so the message must say #1: events are counted
  // from 0.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "bad-input.json",
                                      std::string_view(R"([{"frame":1,"type":"tap"},{"frame":2,"type":"wiggle"}])")));
  // Deep enough to exhaust the stack of a parser that recurses without a limit; the run must
  // report the depth and exit normally.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "deep.json", std::string(150000, '[')));
  // 1e39 is a valid double but lies above the largest float, about 3.4e38, so it must be refused
  // rather than become infinity.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "far-input.json", std::string_view(R"([{"frame":1,"type":"tap","x":1e39}])")));
  Result r = RunGorse(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr(GetParam().message));
}

// Exit code 2 stands for a wrong argument or a file named by one; code 1 is for arguments that are
// fine but content that cannot run, as in NothingToRun. The message fragment keeps a case from
// passing on the right code for the wrong reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunBadInputTest,
    testing::Values(
        BadCase{"MissingDir", {"$D/nowhere"}, 2, "does not exist"},
        BadCase{"FileNotDir", {"$D/afile"}, 2, "is not a directory"},
        BadCase{"NoDir", {}, 2, "CONTENT_DIR is required"},
        BadCase{"UnknownFlag", {"$C", "--turbo"}, 2, "--turbo"},
        BadCase{"NegativeFrames", {"$C", "--frames", "-5"}, 2, "--frames needs a whole number"},
        BadCase{"TextFrames", {"$C", "--frames", "ten"}, 2, "--frames needs a whole number"},
        BadCase{"ZeroStep", {"$C", "--fixed-step", "0"}, 2, "--fixed-step needs seconds"},
        BadCase{"NegativeStep", {"$C", "--fixed-step", "-0.02"}, 2, "--fixed-step needs seconds"},
        BadCase{"NanStep", {"$C", "--fixed-step", "nan"}, 2, "--fixed-step needs seconds"},
        BadCase{"MissingSettings", {"$C", "--settings", "$D/none.json"}, 2, "settings file"},
        BadCase{"BrokenSettings", {"$C", "--settings", "$D/bad-settings.json"}, 2, "bad-settings.json"},
        BadCase{"WritableIsAFile", {"$C", "--writable", "$D/afile"}, 2, "writable directory"},
        BadCase{"NothingToRun", {"$E", "--frames", "1"}, 1, "holds no runnable content"},
        BadCase{"MissingInput", {"$C", "--input", "$D/none.json"}, 2, "input file"},
        BadCase{"InputNotArray", {"$C", "--input", "$D/bad-settings.json"}, 2, "input file"},
        BadCase{"InputBadEvent", {"$C", "--input", "$D/bad-input.json"}, 2, "event #1: needs \"type\""},
        BadCase{"DeepSettings", {"$C", "--settings", "$D/deep.json"}, 2, "deep.json: nested deeper than 256 levels"},
        BadCase{"DeepInput", {"$C", "--input", "$D/deep.json"}, 2, "deep.json: invalid JSON: nested deeper than 256"},
        BadCase{"InputBeyondFloat", {"$C", "--input", "$D/far-input.json"}, 2, "event #0: x, y, dx and dy"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(RunCommandTest, UnreadableDirIsAUsageError) {
  // Permission bits do not stop root, so the run would find a readable directory and the test
  // would fail for no reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  // The mode is put back right after the run, before the checks, so that the temp directory can be
  // cleaned up whatever they find.
  ASSERT_EQ(::chmod(empty.c_str(), 0), 0);
  Result r = RunGorse({"run", empty.string()});
  ::chmod(empty.c_str(), 0755);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.output, testing::HasSubstr("cannot be read"));
}

TEST_F(RunCommandTest, CorruptContentFileFails) {
  struct Case {
    std::string demo;
    const char* message;
  };
  // Three stages of failure: text cut off, nesting too deep, and valid JSON of the wrong shape.
  // The code is 1, not 2, because the command line itself is correct.
  for (const Case& c : {Case{"{\"firstScene\": ", "demo.json: invalid JSON"},
                        Case{std::string(150000, '['), "demo.json: invalid JSON: nested deeper than 256 levels"},
                        Case{R"({"firstScene":"A","scenes":{"A":[1]}})", "demo.json: scene 'A' is not an object"}}) {
    WriteDemo(c.demo);
    Result r = RunGorse({"run", content.string(), "--frames", "5", "--writable", writable.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, testing::HasSubstr(c.message));
  }
}

TEST_F(RunCommandTest, RunsFramesWithFrameNumbersInTheLogAndQuitsCleanly) {
  // A budget of 100 is far above the 10 frames expected, so the stop can only come from the
  // content.
  Result r = RunGorse({"run", content.string(), "--frames", "100", "--fixed-step", "0.02", "--writable", writable.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // quitAfterSeconds 0.2 at 0.02 s a frame: the content quits in frame 10.
  EXPECT_THAT(r.output, testing::HasSubstr("[info #10] demo: script finished, quitting"));
  EXPECT_THAT(r.output, testing::HasSubstr("[info #10] gorse run: 10 frames run"));
  // Nothing in the fixture creates this directory, so the file shows that the run made it and
  // saved preferences on the way out.
  EXPECT_TRUE(std::filesystem::exists(writable / "PlayerPrefs.json"));
}

TEST_F(RunCommandTest, FrameBudgetOfZeroStillShutsDown) {
  // Zero is a valid budget, unlike -5 in the table: the content starts and quits without a frame
  // in between.
  Result r = RunGorse({"run", content.string(), "--frames", "0", "--fixed-step", "0.02", "--writable", writable.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr("gorse run: 0 frames run"));
  EXPECT_THAT(r.output, testing::HasSubstr("demo: quitting after 0 frames"));
}

TEST_F(RunCommandTest, TwoFixedStepRunsPrintTheSameLog) {
  std::filesystem::path demo = std::filesystem::path(GORSE_SOURCE_DIR) / "examples/demo";
  // Each run gets its own writable directory; with a shared one the second would load preferences
  // saved by the first and count itself as run #2.
  auto run = [&](const char* w) {
    return RunGorse({"run", (demo / "content").string(), "--frames", "300", "--fixed-step", "0.02", "--writable",
                     (dir / w).string(), "--input", (demo / "input.json").string()});
  };
  Result a = run("w1");
  Result b = run("w2");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  // The directory names are the one intended difference between the logs, so "/w1" and "/w2" both
  // become "/w". Each replacement shortens the string, so the loop ends.
  auto normalise = [&](std::string s) {
    for (const char* w : {"/w1", "/w2"})
      for (size_t p; (p = s.find(w)) != std::string::npos;) s.replace(p, 3, "/w");
    return s;
  };
  EXPECT_EQ(normalise(a.output), normalise(b.output));
  // Equal logs could also be equally empty; the clicks show that the scripted input really reached
  // the buttons.
  EXPECT_THAT(a.output, testing::HasSubstr("PlayButton clicked"));
  EXPECT_THAT(a.output, testing::HasSubstr("BackButton clicked"));
}

TEST_F(RunCommandTest, CorruptPrefsInTheWritableDirAreSetAsideAndTheRunGoesOn) {
  std::filesystem::create_directories(writable);
  // The JSON breaks off in the middle, as after an interrupted write.
  ASSERT_TRUE(engine::WriteFileAtomic(writable / "PlayerPrefs.json", std::string_view("{\"prefs\":{\"DemoRuns\":")));
  Result r = RunGorse({"run", content.string(), "--frames", "20", "--fixed-step", "0.02", "--writable", writable.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr("is unreadable"));
  EXPECT_THAT(r.output, testing::HasSubstr("demo: run #1"));
  // Run #2 without the warning shows that the first run left a readable file behind, not just that
  // it survived the bad one.
  Result again = RunGorse({"run", content.string(), "--frames", "20", "--fixed-step", "0.02", "--writable", writable.string()});
  EXPECT_THAT(again.output, testing::HasSubstr("demo: run #2"));
  EXPECT_THAT(again.output, testing::Not(testing::HasSubstr("is unreadable")));
}

TEST_F(RunCommandTest, ScriptedInputDrivesUiPauseAndQuit) {
  // No quitAfterSeconds here, so the end comes from the scripted quit in frame 8, well inside the
  // budget of 100.
  WriteDemo(R"({"firstScene":"A","scenes":{"A":{"buttons":[{"name":"Ok","x":0,"y":0,"width":100,"height":100}]}}})");
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "input.json", std::string_view(R"([
    {"frame": 3, "type": "tap", "pointer": 2, "x": 50, "y": 50},
    {"frame": 4, "type": "tap", "x": 500, "y": 500},
    {"frame": 5, "type": "pause"}, {"frame": 6, "type": "resume"},
    {"frame": 8, "type": "quit"}])")));
  Result r = RunGorse({"run", content.string(), "--frames", "100", "--fixed-step", "0.02", "--writable", writable.string(),
                       "--input", (dir / "input.json").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The tap at 50,50 falls inside the 100 by 100 button and the one at 500,500 outside it, so only
  // the first may be logged as a click.
  EXPECT_THAT(r.output, testing::HasSubstr("[info #3] Ok clicked (pointer 2, at 50,50)"));
  EXPECT_THAT(r.output, testing::Not(testing::HasSubstr("at 500,500")));
  EXPECT_THAT(r.output, testing::HasSubstr("[info #5] demo: paused"));
  EXPECT_THAT(r.output, testing::HasSubstr("[info #6] demo: resumed"));
  EXPECT_THAT(r.output, testing::HasSubstr("gorse run: 8 frames run"));
}

TEST_F(RunCommandTest, HelpAndVersion) {
  // Given without a content directory, which would otherwise be a usage error with code 2; help
  // has to be handled first.
  Result help = RunGorse({"run", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.output, testing::HasSubstr("--fixed-step"));
  Result version = RunGorse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.output, testing::HasSubstr("gorse "));
}

}  // namespace
