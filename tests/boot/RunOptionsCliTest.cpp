// The options of `gorse run` that drive a boot headless, from the outside: the JSON log (one
// parseable object per line, control characters escaped), the time budget, the language
// choice, the device profile (bad files are usage errors; control characters inside values
// leave the host up), and numbers that have no float value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/engine/Files.h"
#include "tests/boot/RunGorse.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::Count;
using gorse::test::ProcessResult;
using gorse::test::RunGorse;
using gorse::test::TempDir;

// Each test gets its own content directory with a one-spinner scene and a separate path for
// writable data. Tests add their option files beside them or overwrite demo.json.
class RunOptions : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "content");
    Write(dir / "content" / "demo.json", R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S"}]}}})");
  }
  // ASSERT_TRUE needs a function returning void, since it returns on failure. It leaves only
  // Write, so the calling test goes on after a failed write, although it is marked as failed.
  static void Write(const fs::path& path, std::string_view text) { ASSERT_TRUE(engine::WriteFileAtomic(path, text)); }
  // Puts the command, content and writable directory first and the test's options after them. It
  // sets no frame budget, so each test whose run is meant to start must pass something that ends
  // it.
  std::vector<std::string> Run(std::vector<std::string> extra) const {
    std::vector<std::string> args{"run", (dir / "content").string(), "--writable", (dir / "w").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TempDir dir;
};

TEST_F(RunOptions, JsonLogHasOneObjectPerLineWithFrameLevelAndText) {
  ProcessResult r = RunGorse(Run({"--frames", "30", "--fixed-step", "0.02", "--log-json", (dir / "log.jsonl").string()}));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto text = engine::ReadFileText(dir / "log.jsonl");
  ASSERT_TRUE(text);
  size_t lines = 0;
  bool sawLast = false;
  // Starting at -1 lets a first line from frame 0 pass. Later lines may repeat a frame, because
  // one frame can log several times, but must not fall below it.
  int64_t lastFrame = -1;
  // Cuts the text at each newline and moves just past it. A last line without its newline makes
  // find return npos and fails, so a truncated log cannot pass.
  for (size_t at = 0; at < text->size();) {
    size_t nl = text->find('\n', at);
    ASSERT_NE(nl, std::string::npos) << "every line ends with a newline";
    std::string line = text->substr(at, nl - at);
    at = nl + 1;
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    ASSERT_FALSE(doc.HasParseError()) << line;
    // The members and their types are checked before the getters below, because RapidJSON asserts
    // on a missing member or a wrong type instead of returning an error.
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("frame") && doc["frame"].IsInt64() && doc.HasMember("level") &&
                doc["level"].IsString() && doc.HasMember("text") && doc["text"].IsString())
        << line;
    std::string level = doc["level"].GetString();
    EXPECT_TRUE(level == "info" || level == "warning" || level == "error") << line;
    EXPECT_GE(doc["frame"].GetInt64(), lastFrame) << "frames never go back: " << line;
    lastFrame = doc["frame"].GetInt64();
    if (std::string(doc["text"].GetString()) == "gorse run: 30 frames run") sawLast = true;
    ++lines;
  }
  // Guards against an almost empty log, for which the loop above would have had nearly nothing to
  // check.
  EXPECT_GT(lines, 3u);
  EXPECT_TRUE(sawLast) << *text;
}

TEST_F(RunOptions, QuitAfterSecondsEndsTheRunInOrderAtThatTime) {
  // No frame budget is given, so only the time option can end the run. With a step of 0.02 s, 0.5
  // s is reached after 0.5 / 0.02 = 25 frames, the number expected below.
  ProcessResult r = RunGorse(Run({"--fixed-step", "0.02", "--quit-after-seconds", "0.5"}));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("gorse run: 0.5 s have passed, ending the run"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("gorse run: 25 frames run"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("S stopped at"), std::string::npos) << "objects torn down\n" << r.output;
}

TEST_F(RunOptions, LanguageIsStoredAsThePlayersChoice) {
  ProcessResult r = RunGorse(Run({"--frames", "2", "--fixed-step", "0.02", "--language", "JA"}));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Reads the prefs file after the child has exited, so the language must have reached the disk
  // and not just the running game.
  auto prefs = engine::ReadFileText(dir / "w" / "PlayerPrefs.json");
  ASSERT_TRUE(prefs);
  EXPECT_NE(prefs->find("\"LanguageKey\""), std::string::npos) << *prefs;
  EXPECT_NE(prefs->find("\"JA\""), std::string::npos) << *prefs;
}

TEST_F(RunOptions, DeviceProfileWithControlCharactersKeepsTheHostUp) {
  // JSON escapes: an escape sequence that would repaint a terminal, a line feed, a bell.
  Write(dir / "device.json",
        R"({"locale":"en_US\u001b[2J","country":"U\nS","language":"\u0007en","orientation":"Portrait\u001b[2J"})");
  ProcessResult r = RunGorse(Run({"--frames", "5", "--fixed-step", "0.02", "--device-profile", (dir / "device.json").string(),
                                  "--log-json", (dir / "log.jsonl").string()}));
  // The profile is valid JSON with odd values, so it is not a usage error: the run must complete
  // all five frames.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("\x1b[2J"), std::string::npos) << "no raw escape reaches the console";
  // On the console each control character becomes visible text, for example the bell as \x07 and
  // the line feed as \x0a. The doubled backslashes here stand for single ones in the output.
  EXPECT_NE(r.output.find("language \"\\x07en\", locale \"en_US\\x1b[2J\", country \"U\\x0aS\""), std::string::npos)
      << r.output;
  // An unknown orientation is refused on its own: the screen keeps its size, the run continues,
  // and the quoted value is escaped in this message too.
  EXPECT_NE(r.output.find("screen refused, keeping 1080x1920: device profile: unknown orientation 'Portrait\\x1b[2J'"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("gorse run: 5 frames run"), std::string::npos) << r.output;
  auto json = engine::ReadFileText(dir / "log.jsonl");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->find('\x1b'), std::string::npos) << "the JSON log escapes too";
}

TEST_F(RunOptions, BadValuesAreUsageErrorsNamingTheOption) {
  // JSON that breaks off after the colon, to reach the parse failure rather than the missing-file
  // one.
  Write(dir / "notjson.json", "{\"locale\":");
  fs::create_directories(dir / "adir");
  // Each row holds exactly one option and its value; the messages below index extra[0] and
  // extra[1].
  struct Case {
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {{"--quit-after-seconds", "0"}, "--quit-after-seconds needs seconds"},
      {{"--quit-after-seconds", "-1"}, "--quit-after-seconds needs seconds"},
      {{"--quit-after-seconds", "1e308"}, "--quit-after-seconds needs seconds"},
      {{"--quit-after-seconds", "nan"}, "--quit-after-seconds needs seconds"},
      {{"--quit-after-seconds", "ten"}, "--quit-after-seconds needs seconds"},
      {{"--language", "ja"}, "--language needs one of ZH_CN ZH_TW EN_US"},
      {{"--language", "KLINGON"}, "--language needs one of"},
      {{"--language", "JA\x1b[2J"}, "(got 'JA\\x1b[2J')"},
      {{"--device-profile", (dir / "none.json").string()}, "--device-profile: "},
      {{"--device-profile", (dir / "notjson.json").string()}, "device profile is not a JSON object"},
      {{"--log-json", (dir / "adir").string()}, "is a directory"},
      {{"--log-json", (dir / "missing" / "log.jsonl").string()}, "cannot be created"},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunGorse(Run(c.extra));
    // Status 2 marks a bad command line, as distinct from the 1 that a run with bad content
    // returns. The numeric rows need more than a syntax check: 1e308 is a finite double and strtod
    // also accepts "nan", yet both must be refused.
    EXPECT_EQ(r.exitCode, 2) << c.extra[0] << " " << c.extra[1] << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.extra[1] << "\n" << r.output;
  }
}

TEST_F(RunOptions, ContentNumbersWithoutAFloatValueAreRefusedByName) {
  // Replaces the demo.json from SetUp. 1e308 fits a double but lies far above the largest float,
  // about 3.4e38, so it parses as JSON and has to be caught by the range check.
  Write(dir / "content" / "demo.json",
        R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S","degreesPerSecond":1e308}]}}})");
  ProcessResult r = RunGorse(Run({"--frames", "2", "--fixed-step", "0.02"}));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("\"degreesPerSecond\" must be a number in the float range"), std::string::npos) << r.output;
}

}  // namespace
