// Hostile input to the host itself: deeply nested JSON wherever the host parses JSON (from a
// script, a settings or input file, content, a dictionary import, the player's prefs), and a
// stop signal while scripts run. Each must end in a clear error or an orderly shutdown.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/HostileSupport.h"

namespace hostile {
namespace {

// Opening brackets with no closing ones. A parser that recurses per level could run out of stack
// long before the end, so a depth limit has to stop it; the tests look for that message, not for
// one about unfinished input.
const std::string kDeep(200000, '[');

struct CliRow {
  const char* name;
  std::vector<std::string> args;  // "$S" etc. expanded; S/deep.json holds kDeep
  // In these rows a bad settings or input file named by a flag gives 2, while bad content or a
  // failed import gives 1.
  int status;
  std::string err;  // expected on stderr
};

TEST(HostileHost, DeepJsonIsAClearErrorEverywhere) {
  const std::vector<CliRow> rows = {
      {"--settings", {"exec", "$S/ok.lua", "--settings", "$S/deep.json"}, 2, "nested deeper than"},
      {"--input", {"run", "$S", "--input", "$S/deep.json", "--frames", "1"}, 2, "nested deeper than"},
      {"demo.json", {"run", "$S/demo", "--frames", "1", "--writable", "$W"}, 1, "nested deeper than"},
      {"dict import", {"dict", "import", "$W/d.bin", "$S/deep.json"}, 1, "nested deeper than"},
  };
  for (const CliRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scratch area per row keeps one command's files away from the next. All the inputs are
    // written each time, though a row uses only some of them.
    Scratch s;
    s.Write(s.S() / "deep.json", kDeep);
    s.Write(s.S() / "demo" / "demo.json", kDeep);
    s.Script("");  // S/case1.lua
    // Gives the empty script the fixed name that the settings row refers to, so that only the JSON
    // can be at fault.
    fs::copy_file(s.S() / "case1.lua", s.S() / "ok.lua");
    std::vector<std::string> args;
    for (const auto& a : row.args) args.push_back(Expand(s, a));
    Outcome o = s.Run(args);
    EXPECT_EQ(o.status, row.status) << o.err;
    EXPECT_NE(o.err.find(row.err), std::string::npos) << o.err;
  }
}

TEST(HostileHost, DeepJsonFromScriptsIsAnError) {
  Scratch s;
  Outcome o = s.Exec(
      "local d = SimpleStringDict.Create('d.bin')\n"
      "print('dict', pcall(d.FromJson, d, string.rep('[', 150000)))\n"
      "print('decode', json.decode(string.rep('[', 150000)))\n"
      "print('decode obj', json.decode(string.rep('{\"a\":', 150000)))\n");
  // The script itself ends normally, because the failures reach it as values: FromJson raises and
  // pcall turns that into false, while json.decode returns nil and a message. Objects are tried as
  // well as arrays, as nesting can grow through either.
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("dict\tfalse"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("decode\tnil\tThe document is nested deeper than"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("decode obj\tnil"), std::string::npos) << o.out;
}

TEST(HostileHost, HostilePrefsFileIsSetAsideOnce) {
  Scratch s;
  s.Write(s.W() / "PlayerPrefs.json", kDeep);
  // Reads before it writes, so the printed value tells what was stored before this run: 5 is the
  // default passed in, 7 comes from an earlier run.
  const std::string script = "print('v', PlayerPrefs.GetInt('a', 5)) PlayerPrefs.SetInt('a', 7)";
  Outcome first = s.Exec(script);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("v\t5"), std::string::npos) << first.out;
  EXPECT_NE(first.err.find("moved to"), std::string::npos) << first.err;
  bool setAside = false;
  // The new name has a suffix after "corrupt-", so the file is looked for by prefix.
  for (const auto& entry : fs::directory_iterator(s.W()))
    setAside = setAside || entry.path().filename().string().starts_with("PlayerPrefs.json.corrupt-");
  EXPECT_TRUE(setAside);
  Outcome second = s.Exec(script);  // later runs are not crashed by it
  EXPECT_EQ(second.status, 0) << second.err;
  // Seeing 7 proves that the first run wrote a fresh prefs file that loads; a leftover deep file
  // could not supply it.
  EXPECT_NE(second.out.find("v\t7"), std::string::npos) << second.out;
}

TEST(HostileHost, StopSignalsShutDownInOrder) {
  // The statuses follow the shell convention of 128 plus the signal number: SIGINT is 2, SIGTERM
  // is 15.
  for (auto [signo, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signo);
    Scratch s;
    // The marker is printed in the second frame, when the script is surely in its update loop. It
    // goes to stderr so that stdout can be compared in full.
    fs::path script = s.Script(
        "frames = 0 function LuaUpdate() frames = frames + 1 if frames == 2 then io.stderr:write('running\\n') end end\n"
        "function LuaDestroy() print('destroy', frames > 1) end");
    // The frame count is so large that the run should not end by itself before the signal arrives.
    Outcome o = s.RunAndSignal({"exec", script.string(), "--frames", "100000000", "--writable", s.W().string()}, "running",
                               signo);
    EXPECT_EQ(o.status, status) << o.err;
    // Compares the whole output, so a second LuaDestroy line fails the test just as a missing one
    // does.
    EXPECT_EQ(o.out, "destroy\ttrue\n") << "LuaDestroy once\n" << o.err;
  }
}

}  // namespace
}  // namespace hostile
