// `gorse run` on the packed example game, from the outside, in fixed-step mode: the golden
// sequence of the boot's key log lines in the JSON log (first scene, language, the vital-assets
// load, the hand-over, the scripts' Awake and Start), the scripts' restart into a second clean
// boot (a new environment, LuaDestroy on the old one), a language given on the command line,
// and a corrupt script bundle that stops the run with a named error.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/engine/Files.h"
#include "tests/boot/ExampleContent.h"
#include "tests/boot/RunGorse.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::ExampleGame;
using gorse::test::ProcessResult;
using gorse::test::RunGorse;

struct Line {
  int64_t frame;
  std::string level;
  std::string text;
};

std::vector<Line> ReadJsonLog(const fs::path& file) {
  std::vector<Line> lines;
  std::ifstream in(file);
  for (std::string raw; std::getline(in, raw);) {
    rapidjson::Document doc;
    doc.Parse(raw.c_str());
    EXPECT_FALSE(doc.HasParseError()) << raw;
    if (doc.HasParseError()) continue;
    lines.push_back({doc["frame"].GetInt64(), doc["level"].GetString(), doc["text"].GetString()});
  }
  return lines;
}

std::string Dump(const std::vector<Line>& lines) {
  std::string out;
  for (const auto& l : lines) out += "#" + std::to_string(l.frame) + " " + l.level + " " + l.text + "\n";
  return out;
}

// Asserts that each expected fragment occurs, in this order, each on a later line than the one
// before. Returns the index after the last match.
size_t ExpectInOrder(const std::vector<Line>& lines, const std::vector<std::string>& expected, size_t from = 0) {
  for (const std::string& want : expected) {
    size_t i = from;
    while (i < lines.size() && lines[i].text.find(want) == std::string::npos) ++i;
    EXPECT_LT(i, lines.size()) << "missing, or out of order: " << want << "\n" << Dump(lines);
    if (i >= lines.size()) return lines.size();
    from = i + 1;
  }
  return from;
}

size_t CountOf(const std::vector<Line>& lines, const std::string& fragment) {
  size_t n = 0;
  for (const auto& l : lines) n += l.text.find(fragment) != std::string::npos;
  return n;
}

class GameCli : public ExampleGame {
 protected:
  void SetUp() override { Pack(); }
  ProcessResult Boot(std::vector<std::string> extra) {
    std::vector<std::string> args{"run", run.string(), "--fixed-step", "0.02", "--writable", (dir / "w").string(),
                                  "--log-json", (dir / "log.jsonl").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunGorse(args);
  }
};

TEST_F(GameCli, BootsInTheGoldenSequenceThenRestartsIntoASecondCleanBoot) {
  fs::path profile = fs::path(GORSE_SOURCE_DIR) / "examples" / "game" / "app" / "device-ja.json";
  ProcessResult r = Boot({"--quit-after-seconds", "2", "--device-profile", profile.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<Line> log = ReadJsonLog(dir / "log.jsonl");
  // The first boot: the first scene's start-up logs, the language, the start-up scene's load,
  // the one hand-over, the scripts.
  size_t at = ExpectInOrder(log, {"Log enabled.", "本地文件存储路径:\n " , "LocalizationModel: language EN_US", "test4",
                                  "lua asset count:7", "Try load lua:Assets/Scripts/Lua/game/boot.lua.bytes",
                                  "Try load lua:Assets/Scripts/Lua/main.lua.bytes", "test1", "test2", "test5", "test6",
                                  "[LuaManager]Initialize",
                                  "[game] Awake: boot 1 of this run, language EN_US, fresh environment: true",
                                  "[game] Start: 8 data lists, 16 entries", "[game] Welcome to Pebble Isles! (EN_US)"});
  // The scripts restart (the device is Japanese): the old environment's LuaDestroy, then a
  // whole new boot of the start-up scene into a new environment.
  at = ExpectInOrder(log, {"[game] first boot: language chosen, restarting", "[game] LuaDestroy after 30 frames of boot 1",
                           "test4", "lua asset count:7", "[LuaManager]Initialize",
                           "[game] Awake: boot 2 of this run, language JA, fresh environment: true",
                           "[game] Start: 8 data lists, 16 entries", "[game] ペブル諸島へようこそ！（JA）",
                           "gorse run: 2 s have passed, ending the run", "[game] LuaDestroy after"},
                     at);
  EXPECT_EQ(CountOf(log, "[LuaManager]Initialize"), 2u) << Dump(log);
  EXPECT_EQ(CountOf(log, "[game] LuaDestroy after"), 2u) << "once per environment\n" << Dump(log);
  for (const Line& l : log) EXPECT_NE(l.level, "error") << l.text;
  // The frames of the JSON log are the engine's: the restart comes 30 frames after the Start.
  EXPECT_EQ(log.back().frame, 100);
}

TEST_F(GameCli, ALanguageFromTheCommandLineIsTheFirstBootsLanguage) {
  ProcessResult r = Boot({"--frames", "60", "--language", "ZH_TW"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<Line> log = ReadJsonLog(dir / "log.jsonl");
  ExpectInOrder(log, {"LocalizationModel: language ZH_TW", "[LuaManager]Initialize",
                      "[game] Awake: boot 1 of this run, language ZH_TW", "[game] 歡迎來到卵石群島！（ZH_TW）",
                      "[game] lobby: prefab Assets/UI/Lobby.prefab, title \"港口\""});
  EXPECT_EQ(CountOf(log, "[LuaManager]Initialize"), 1u) << "a chosen language needs no restart\n" << Dump(log);
}

TEST_F(GameCli, ACorruptScriptBundleStopsTheBootWithANamedError) {
  {
    std::fstream f(run / "content" / "lua.bundle", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200);
    f.write("\x01\x02\x03\x04", 4);
  }
  ProcessResult r = Boot({"--frames", "100000"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  std::vector<Line> log = ReadJsonLog(dir / "log.jsonl");
  ExpectInOrder(log, {"lua asset count:7", "is not available: bundle lua.bundle",
                      "InitializeManager: script Assets/Scripts/Lua/game/boot.lua.bytes did not load; start-up cannot complete",
                      "gorse run: start-up stopped: InitializeManager: script"});
  EXPECT_EQ(CountOf(log, "[LuaManager]Initialize"), 0u);
  EXPECT_LT(log.back().frame, 100) << "stopped, not waiting for the frame budget";
}

}  // namespace
