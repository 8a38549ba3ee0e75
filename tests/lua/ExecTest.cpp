// `gorse exec`: the script console run as users run it (the real binary), its exit statuses,
// its stdout and require relative to the entry file.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the real binary as a child process on scripts written to a temporary folder, and compares
// exit status and captured output. Exec builds the argument list and returns both in a Result.
// Most scripts start from kGlobals and append to it; a function defined again later in the text
// replaces the earlier one, which is how a case changes a single hook. Across the tests, 0 stands
// for a clean run, 1 for a script failure and 2 for wrong arguments or settings, while os.exit can
// choose its own status.
struct Result {
  int status = -1;
  std::string out;
};

// gorse exec ARGS (split at spaces; the test's paths have none); stdout only.
Result Exec(const std::string& args, bool withStderr = false) {
  std::vector<std::string> argv = {"exec"};
  std::istringstream words(args);
  // Splitting at whitespace means an empty args string adds nothing, and a doubled space does not
  // produce an empty argument.
  for (std::string w; words >> w;) argv.push_back(w);
  gorse::test::ProcessOptions o;
  o.discardStderr = !withStderr;
  gorse::test::ProcessResult p = gorse::test::RunProcess(GORSE_BINARY, argv, o);
  return {p.exitCode, p.output};
}

// The parent folders come first because ofstream does not create them. The temporary stream closes
// at the end of its statement, so the text is on disk before a child process reads it. An existing
// file is overwritten, which the settings loop relies on.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Defines the full set of hooks, since a script that lacks some ends with status 1. LuaDestroy
// prints the frame count, so the output tells how many updates ran.
constexpr const char* kGlobals = R"(
frames = 0
function Awake() print('awake') end
function Start() print('start') end
function LuaUpdate(dt) frames = frames + 1 end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaOnApplicationPause(p) end
function LuaOnApplicationFocus(f) end
function LuaDestroy() print('destroy ' .. frames) end
)";

TEST(ExecTest, ExitStatusTable) {
  gorse::test::TempDir dir;
  struct Case {
    const char* name;
    std::string script;
    std::string args;
    int status;
    const char* out;  // expected in stdout
  } cases[] = {
      {"clean run", kGlobals, "--frames 3", 0, "awake\nstart\ndestroy 3\n"},
      {"os.exit code", std::string(kGlobals) + "function Start() os.exit(3) end", "--frames 3", 3, "awake\n"},
      // A process status is 0 to 255: beyond it (256 would read as success) exits 1.
      {"os.exit 256", std::string(kGlobals) + "function Start() os.exit(256) end", "", 1, "awake\n"},
      {"os.exit 2^40", std::string(kGlobals) + "function Start() os.exit(2^40) end", "", 1, "awake\n"},
      {"os.exit -1", std::string(kGlobals) + "function Start() os.exit(-1) end", "", 1, "awake\n"},
      {"os.exit 255", std::string(kGlobals) + "function Start() os.exit(255) end", "", 255, "awake\n"},
      {"os.exit during frames", std::string(kGlobals) + "function LuaUpdate() frames = frames + 1 if frames == 2 then os.exit(4) end end",
       "--frames 10", 4, "destroy 2\n"},
      {"entry error", "error('broken entry')", "", 1, ""},
      {"error in a frame", std::string(kGlobals) + "function LuaLateUpdate() error('late') end", "--frames 2", 1, "destroy 2\n"},
      {"missing globals are errors", "function Awake() end function Start() end", "--frames 1", 1, ""},
      {"error caught by the script is fine", std::string(kGlobals) + "pcall(error, 'x')", "", 0, "destroy 0\n"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = dir / ("case" + std::to_string(i++) + ".lua");
    Write(file, c.script);
    // In the case that exits during frames, the second LuaUpdate calls os.exit(4), so the run
    // stops at 2 of 10 frames, still prints destroy 2 and returns 4. An error in LuaLateUpdate
    // does not stop the run: both frames happen, and the status is 1 at the end.
    Result r = Exec(file.string() + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    // A substring search, so an empty expectation matches whatever was printed and leaves the
    // status as the deciding check.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

TEST(ExecTest, RequireResolvesRelativeToTheFile) {
  gorse::test::TempDir dir;
  Write(dir / "game" / "util.lua", "return {answer = 42}");
  // Lies one level above the entry file's folder. The script wraps the require in pcall, so the
  // refusal prints escape false and the run still ends with 0.
  Write(dir / "secret.lua", "return 'outside'");
  Write(dir / "app" / "main.lua", std::string(kGlobals) + R"(
    print('json ' .. json.encode({1, 2}))
    local ok = pcall(require, '..secret')
    print('escape ' .. tostring(ok))
  )");
  Write(dir / "app" / "game" / "util.lua", "return {answer = 42}");
  Write(dir / "app" / "uses.lua", std::string(kGlobals) + "print('answer ' .. require('game.util').answer)");
  Result r = Exec((dir / "app" / "uses.lua").string());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("answer 42"), std::string::npos) << r.out;
  r = Exec((dir / "app" / "main.lua").string());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("json [1,2]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("escape false"), std::string::npos) << r.out;
}

TEST(ExecTest, BadArgumentsAreUsageErrors) {
  gorse::test::TempDir dir;
  Write(dir / "ok.lua", kGlobals);
  EXPECT_EQ(Exec((dir / "missing.lua").string()).status, 2);
  EXPECT_EQ(Exec((dir / "ok.lua").string() + " --frames ten").status, 2);
  EXPECT_EQ(Exec((dir / "ok.lua").string() + " --frames -1").status, 2);
  EXPECT_EQ(Exec((dir / "ok.lua").string() + " --fixed-step 0").status, 2);
  EXPECT_EQ(Exec((dir / "ok.lua").string() + " --settings " + (dir / "none.json").string()).status, 2);
}

// A Lua setting that is not a whole number in range stops the run before any script runs.
TEST(ExecTest, BadLuaSettingsAreUsageErrors) {
  gorse::test::TempDir dir;
  Write(dir / "ok.lua", kGlobals);
  // Pasted into the JSON as they stand, so the quoted ones are strings and the others numbers. The
  // large one is 2^44 + 1: counted in megabytes it exceeds 64 bits, and a wrapped product would
  // come out as an innocent 1 MB.
  const char* values[] = {R"("abc")", R"("64 ")", "1.5", "-1", "17592186044417", R"("")"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    Write(dir / "s.json", std::string(R"({"LUA_MEMORY_LIMIT_MB": )") + value + "}");
    Result r = Exec((dir / "ok.lua").string() + " --settings " + (dir / "s.json").string(), true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("LUA_MEMORY_LIMIT_MB"), std::string::npos) << r.out;
    // Awake prints this word first, so its absence shows that the script did not get that far.
    EXPECT_EQ(r.out.find("awake"), std::string::npos) << r.out;
  }
  // The counterpart: a number and a string of digits are both accepted.
  Write(dir / "s.json", R"({"LUA_MEMORY_LIMIT_MB": 64, "LUA_GC_STEP_KB": "16"})");
  EXPECT_EQ(Exec((dir / "ok.lua").string() + " --settings " + (dir / "s.json").string()).status, 0);
}

TEST(ExecTest, RunawayScriptsEndInErrorsNotCrashes) {
  gorse::test::TempDir dir;
  // The + 1 keeps this from being a tail call, so each level holds a stack frame until Lua raises
  // an overflow error. A plain return f() would loop forever.
  Write(dir / "rec.lua", std::string(kGlobals) + "function Start() local function f() return f() + 1 end f() end");
  EXPECT_EQ(Exec((dir / "rec.lua").string()).status, 1);
}

}  // namespace
