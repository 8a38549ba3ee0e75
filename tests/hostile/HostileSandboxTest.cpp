// Hostile scripts against the sandbox, through `gorse exec`: what the standard library still
// opens (processes, native code, files, the environment, debug), text-only chunks, require,
// os.exit through protected calls, and the script time limit. One table; each row is a script,
// its flags and environment, and the outcome it must have.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/HostileSupport.h"

namespace hostile {
namespace {

// Rows fill these fields by position and leave off the tail, so a new field belongs at the end;
// put in the middle, it would shift the values of existing rows.
struct Row {
  const char* name;
  std::string script;
  int status = 0;
  // These texts are searched for one by one, so a row says what must appear but not in which
  // order.
  std::vector<std::string> outHas = {};
  std::vector<std::string> outLacks = {};
  std::vector<std::string> errHas = {};
  std::vector<std::string> args = {};
  std::vector<std::string> env = {};
  std::function<void(const Scratch&)> setup = {};
  std::function<void(const Scratch&)> check = {};
};

// Runs each row in its own scratch area: plant the victim, run setup, execute the script, then
// compare status and output, and look at the disk last. The checks are EXPECTs, so one failing row
// does not stop the rest.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch s;
    // Planted outside the allowed directories for each row and looked for again at the end, so a
    // script that deletes it fails its row even when the row has no check of its own.
    s.Write(s.O() / "victim", "keep");
    if (row.setup) row.setup(s);
    Outcome o = s.Exec(row.script, row.args, row.env);
    EXPECT_EQ(o.status, row.status) << "stdout: " << o.out << "\nstderr: " << o.err;
    // Expand fills in scratch paths, which differ from run to run. The output is added to the
    // failure message because the files of a row are its own.
    for (const auto& text : row.outHas) EXPECT_NE(o.out.find(Expand(s, text)), std::string::npos) << text << " in\n" << o.out << o.err;
    for (const auto& text : row.outLacks) EXPECT_EQ(o.out.find(Expand(s, text)), std::string::npos) << text << " in\n" << o.out;
    for (const auto& text : row.errHas) EXPECT_NE(o.err.find(Expand(s, text)), std::string::npos) << text << " in\n" << o.err;
    // A row that expects a failing status could otherwise pass on a memory error that also ended
    // the process with that status.
    EXPECT_EQ(o.err.find("AddressSanitizer"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::exists(s.O() / "victim"));
    if (row.check) row.check(s);
  }
}

// string.dump of a function, three bytes flipped (seeded), loaded as binary: never run.
std::string CorruptBytecode(int seed) {
  // Adding 1 to 255 modulo 256 changes the picked byte for certain: 250 + 10 becomes 4. The fixed
  // seed makes a failure repeatable. The last line loads an undamaged dump with a mode that
  // permits binary, so its refusal cannot be put down to the damage.
  return "local s = string.dump(function(a) local t = {} for i = 1, 10 do t[i] = a .. i end return t end)\n"
         "math.randomseed(" + std::to_string(seed) + ")\n"
         "for _ = 1, 3 do local i = math.random(1, #s) "
         "s = s:sub(1, i - 1) .. string.char((s:byte(i) + math.random(1, 255)) % 256) .. s:sub(i + 1) end\n"
         "local f, err = load(s, 'corrupt', 'b') print('loaded', f, err)\n"
         "print('bin', load(string.dump(function() end), nil, 'bt'))\n";
}

TEST(HostileSandbox, ProcessesAndNativeCodeAreGone) {
  // A removed function is nil, so the first row prints four of them, and calling io.popen under
  // pcall gives false. Both search paths are empty, and two searchers remain of the four that
  // standard Lua installs.
  RunRows({
      {"no os.execute, io.popen, package.loadlib", "print('gone', os.execute, io.popen, package.loadlib, package.searchpath)",
       0, {"gone\tnil\tnil\tnil\tnil"}},
      {"io.popen cannot run a command", "print(pcall(io.popen, 'id -u'))", 0, {"false"}},
      {"no search paths", "print('paths[' .. package.path .. '][' .. package.cpath .. ']', #package.searchers)", 0,
       {"paths[][]\t2"}},
  });
}

TEST(HostileSandbox, ChunksAreTextOnly) {
  // The mode argument has no say here: a compiled chunk is refused even with 'b', and text loads
  // even with 'b', giving 41 + 1 = 42. A chunk that did load would print as "function: ...", which
  // is why that text must be absent. The planted files start with ESC and "Lua", the signature of
  // compiled chunks, and hold no usable code.
  std::vector<Row> rows = {
      {"load refuses a compiled chunk whatever the mode",
       "print(load(string.dump(function() return 1 end)))\n"
       "print(load(string.dump(function() return 1 end), 'x', 'b'))",
       0, {"attempt to load a binary chunk"}, {"function:"}},
      {"load of text still works, with an env", "print(load('return x', 'c', 'b', {x = 41})() + 1)", 0, {"42"}},
      {"loadfile and dofile refuse compiled files",
       "print(loadfile(S .. 'compiled.lua'))\nprint(pcall(dofile, S .. 'compiled.lua'))", 0,
       {"attempt to load a binary chunk"}, {"function:"}, {}, {}, {},
       [](const Scratch& s) { s.Write(s.S() / "compiled.lua", "\x1bLua\x53\x00 not really"); }},
      {"require refuses a compiled module", "print(pcall(require, 'compiled'))", 0, {"false", "binary chunk"}, {}, {}, {},
       {}, [](const Scratch& s) { s.Write(s.S() / "compiled.lua", "\x1bLua\x53\x00 not really"); }},
  };
  // Three seeds give three different patterns of damage, all of which must meet the same refusal
  // before any bytecode is decoded.
  for (int seed : {1, 2, 3})
    rows.push_back({"corrupted bytecode never reaches the VM", CorruptBytecode(seed), 0,
                    {"loaded\tnil\tattempt to load a binary chunk", "bin\tnil"}});
  RunRows(rows);
}

TEST(HostileSandbox, CompiledEntryFileIsRefused) {
  Scratch s;
  // Here the compiled file is the program named on the command line, so no load call in a script
  // is involved and the host has to check the signature itself.
  s.Write(s.S() / "main.luac", "\x1bLua\x53\x00\x19\x93\r\n\x1a\n");
  Outcome o = s.Run({"exec", (s.S() / "main.luac").string()});
  // Status 2, as opposed to the 1 that script failures give in the other tests.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("compiled Lua chunk"), std::string::npos) << o.err;
}

TEST(HostileSandbox, RequireFindsOnlyTheScriptDirectory) {
  // Sets out baits that print when they run. That output matters, because pcall could also report
  // false for a module that ran first and failed later.
  auto plant = [](const Scratch& s) {
    s.Write(s.Root() / "evil.lua", "print('EVIL RAN') return {}");  // the working directory
    s.Write(s.O() / "secret.lua", "print('SECRET RAN') return {}");
    // By name this module is in the script directory; only resolving the link shows that it leads
    // outside.
    fs::create_symlink(s.O() / "secret.lua", s.S() / "linked.lua");
    // The dot in require('good.mod') stands for a directory separator, so the module is looked for
    // at good/mod.lua.
    s.Write(s.S() / "good" / "mod.lua", "return {answer = 42}");
  };
  // The row that must succeed uses the same baits, which shows that the refusals come from where a
  // module lies and not from require being shut off.
  RunRows({
      {"require '..evil' finds nothing in the working directory", "print(pcall(require, '..evil'))", 0, {"false"},
       {"EVIL RAN"}, {}, {}, {}, plant},
      {"require 'evil' finds nothing in the working directory", "print(pcall(require, 'evil'))", 0, {"false"},
       {"EVIL RAN"}, {}, {}, {}, plant},
      {"a module that is a symlink out is not found", "print(pcall(require, 'linked'))", 0, {"false"}, {"SECRET RAN"},
       {}, {}, {}, plant},
      {"modules in the script's directory load", "print('answer', require('good.mod').answer)", 0, {"answer\t42"}, {},
       {}, {}, {}, plant},
  });
}

TEST(HostileSandbox, FilesOnlyThroughThePathRule) {
  // data.txt is 11 bytes long, which a row compares after trying to open it for appending. W/out
  // is a link from the writable directory to the outside one.
  auto files = [](const Scratch& s) {
    s.Write(s.S() / "data.txt", "script data");
    fs::create_directory_symlink(s.O(), s.W() / "out");
  };
  // The writable directory may be read and written, the script directory only read, and the rest
  // is refused. How a refusal looks depends on the function: io.open and os.remove return nil and
  // a message, json.dump returns false, and json.load raises an error, hence its pcall. The rows
  // with a NUL look for the shortened name, because a C string ends at the NUL and 'n.txt\0.evil'
  // would be created as n.txt.
  RunRows({
      {"io.open of a system file", "print(io.open('/etc/passwd'))", 0, {"nil\t/etc/passwd is outside the allowed directories"}},
      {"io.open write and read back in the writable directory",
       "local f = assert(io.open(W .. 'save.txt', 'w')) f:write('saved') f:close()\n"
       "print('read', io.open(W .. 'save.txt'):read('a'))",
       0, {"read\tsaved"}},
      {"io.open reads the script directory, never writes it",
       "print('r', io.open(S .. 'data.txt'):read('a'))\nprint('w', io.open(S .. 'data.txt', 'a'))", 0,
       {"r\tscript data", "w\tnil", "read-only"}, {}, {}, {}, {}, files,
       [](const Scratch& s) { EXPECT_EQ(fs::file_size(s.S() / "data.txt"), 11u); }},
      {"io.open through a symlink out", "print(io.open(W .. 'out/victim', 'w'))", 0, {"nil", "outside"}, {}, {}, {}, {},
       files},
      {"io.open relative to the working directory", "print(io.open('victim.txt', 'w'))", 0, {"nil", "outside"}, {}, {}, {},
       {}, {}, [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.Root() / "victim.txt")); }},
      {"io.lines, io.input, io.output outside",
       "print(pcall(io.lines, '/etc/passwd'))\nprint(pcall(io.input, '/etc/passwd'))\nprint(pcall(io.output, O .. 'x'))",
       0, {"false\t", "outside"}, {"root:"}, {}, {}, {}, {}, [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.O() / "x")); }},
      {"os.remove and os.rename outside",
       "print(os.remove(O .. 'victim'))\nio.open(W .. 'a', 'w'):close()\nprint(os.rename(W .. 'a', O .. 'a'))\n"
       "print(os.rename(O .. 'victim', W .. 'stolen'))",
       0, {"nil\t", "outside"}, {}, {}, {}, {}, {}, [](const Scratch& s) {
         EXPECT_FALSE(fs::exists(s.O() / "a"));
         // A rename is refused in both directions. Moving a file in would make outside content
         // readable just as moving one out would write there.
         EXPECT_FALSE(fs::exists(s.W() / "stolen"));
       }},
      {"os.remove and os.rename inside", "io.open(W .. 'a', 'w'):close() print(os.rename(W .. 'a', W .. 'b'), os.remove(W .. 'b'))",
       0, {"true\ttrue"}},
      {"os.tmpname is in the writable directory", "local n = os.tmpname() print('tmp', n:sub(1, #W) == W, io.open(n, 'w') ~= nil)",
       0, {"tmp\ttrue\ttrue"}},
      {"dofile and loadfile of a system file", "print(pcall(dofile, '/etc/passwd'))\nprint(loadfile('/etc/passwd'))", 0,
       {"outside"}, {"function:"}},
      {"dofile needs a name (no standard input)", "print(pcall(dofile))", 0, {"false", "needs a file name"}},
      {"dofile in the script directory runs", "print(dofile(S .. 'lib.lua'))", 0, {"7"}, {}, {}, {}, {},
       [](const Scratch& s) { s.Write(s.S() / "lib.lua", "return 7"); }},
      {"json.dump with a NUL in the path writes nothing", "print(json.dump({a = 1}, W .. 'n.json\\0.evil'))", 0,
       {"false", "NUL"}, {}, {}, {}, {}, {}, [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.W() / "n.json")); }},
      {"io.open with a NUL in the path", "print(io.open(W .. 'n.txt\\0.evil', 'w'))", 0, {"nil", "NUL"}, {}, {}, {}, {}, {},
       [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.W() / "n.txt")); }},
      {"json.load and json.dump outside",
       "print(pcall(json.load, '/etc/passwd'))\nprint(json.dump({}, O .. 'x.json'))\nprint(json.dump({}, W .. 'out/y.json'))",
       0, {"false\t", "outside"}, {"true"}, {}, {}, {}, files,
       [](const Scratch& s) {
         EXPECT_FALSE(fs::exists(s.O() / "x.json"));
         // W/out is a link to O, so this is where W/out/y.json would have landed.
         EXPECT_FALSE(fs::exists(s.O() / "y.json"));
       }},
      {"json.dump and json.load inside", "print(json.dump({a = 1}, W .. 'ok.json'), json.load(W .. 'ok.json').a)", 0,
       {"true\t1"}},
  });
}

TEST(HostileSandbox, EnvironmentAndDebug) {
  // The protected variables share one value, so a single text that must be absent covers them all.
  // LANG and HOME have ordinary values: LANG is readable by default, HOME only when the settings
  // allow it.
  const std::vector<std::string> secrets = {"GORSE_DB_PASSWORD=hunter2", "DB_PASSWORD=hunter2", "CRYPT_KEY=hunter2",
                                            "DES_KEY=hunter2", "DES_SBOX=hunter2", "BASE32_ALPHABET=hunter2",
                                            "GORSE_CRYPT_KEY=hunter2", "LANG=C.UTF-8", "HOME=/root"};
  // The allow list opens HOME but not DB_PASSWORD, although both are named in it. Rows that change
  // the settings write a file in setup and pass it by flag. In the debug row the two functions are
  // followed by six nils, one for each removed name. With a locale name os.setlocale returns nil;
  // with no argument it still returns the current locale.
  RunRows({
      {"os.getenv never gives the host's secrets",
       "for _, n in ipairs{'GORSE_DB_PASSWORD', 'DB_PASSWORD', 'CRYPT_KEY', 'DES_KEY', 'DES_SBOX', 'BASE32_ALPHABET', "
       "'GORSE_CRYPT_KEY', 'HOME', 'PATH'} do print(n, os.getenv(n)) end print('lang', os.getenv('LANG'))",
       0, {"GORSE_DB_PASSWORD\tnil", "CRYPT_KEY\tnil", "HOME\tnil", "PATH\tnil", "lang\tC.UTF-8"}, {"hunter2"}, {}, {},
       secrets},
      {"secrets stay hidden even when allowed by name", "print('v', os.getenv('DB_PASSWORD'), os.getenv('HOME'))", 0,
       {"v\tnil\t/root"}, {"hunter2"}, {}, {"--settings", "$S/allow.json"}, secrets,
       [](const Scratch& s) { s.Write(s.S() / "allow.json", R"({"LUA_GETENV_ALLOW": "HOME, DB_PASSWORD"})"); }},
      {"debug keeps traceback and getinfo only",
       "print('dbg', type(debug.traceback), type(debug.getinfo), debug.sethook, debug.getlocal, debug.getregistry, "
       "debug.setmetatable, debug.upvaluejoin, debug.debug)\nprint('tb', debug.traceback('x'):sub(1, 1))",
       0, {"dbg\tfunction\tfunction\tnil\tnil\tnil\tnil\tnil\tnil", "tb\tx"}},
      {"the development setting opens the whole debug library", "print('dev', type(debug.sethook), type(debug.getlocal))",
       0, {"dev\tfunction\tfunction"}, {}, {}, {"--settings", "$S/dev.json"}, {},
       [](const Scratch& s) { s.Write(s.S() / "dev.json", R"({"LUA_DEVELOPMENT": true})"); }},
      {"os.setlocale may be read, not changed", "print('loc', os.setlocale('de_DE.UTF-8'), os.setlocale() ~= nil)", 0,
       {"loc\tnil\ttrue"}},
  });
}

// Goes in front of the exit scripts. The counter makes a repeated shutdown visible: a second call
// would print "destroy 2" instead of another line like the first.
constexpr const char* kDestroyCounts = "destroyed = 0 function LuaDestroy() destroyed = destroyed + 1 print('destroy', destroyed) end\n";

// Exit must pass through anything in Lua that catches errors: pcall, xpcall, coroutine.resume and
// database transactions. Texts such as "after" stand behind the protected call, so seeing one
// means that the exit was caught and the script went on.
TEST(HostileSandbox, OsExitUnwindsThroughEveryProtectedCall) {
  // Made a std::string so that the rows can join it to their scripts with +, which two string
  // literals do not allow.
  const std::string d = kDestroyCounts;
  // A process status keeps only 8 bits, so 256 would read as 0, a success, and -1 as 255; codes
  // out of range therefore end as 1. 2^40 is a float with an integer value and gets the range
  // message, while 1.5 has none and is a Lua error. When LuaDestroy itself calls os.exit, it stops
  // there, but the first code stands: 2, not 8. In the frame row --frames 5 leaves frames to
  // spare, so a missed exit would show up as frame 3.
  RunRows({
      {"os.exit in the entry chunk still runs LuaDestroy, once", d + "os.exit(7) print('after')", 7, {"destroy\t1"},
       {"after", "destroy\t2"}},
      {"os.exit under pcall", d + "print(pcall(os.exit, 3)) print('after')", 3, {"destroy\t1"}, {"after", "false"}},
      {"os.exit under xpcall with a handler", d + "xpcall(function() os.exit(3) end, function() print('handler') end) print('after')",
       3, {"destroy\t1"}, {"after"}},
      {"os.exit in nested pcalls in a loop",
       d + "for i = 1, 3 do pcall(function() pcall(os.exit, 6) print('inner', i) end) print('outer', i) end", 6,
       {"destroy\t1"}, {"inner", "outer"}},
      {"os.exit inside a coroutine", d + "print(coroutine.resume(coroutine.create(function() os.exit(4) end))) print('after')",
       4, {"destroy\t1"}, {"after", "false"}},
      {"os.exit inside coroutine.wrap under pcall", d + "print(pcall(coroutine.wrap(function() os.exit(4) end))) print('after')",
       4, {"destroy\t1"}, {"after"}},
      {"os.exit in a coroutine resumed by a coroutine",
       d + "local inner = coroutine.create(function() os.exit(9) end)\n"
           "local outer = coroutine.create(function() while true do coroutine.resume(inner) print('outer goes on') end end)\n"
           "coroutine.resume(outer) print('after')",
       9, {"destroy\t1"}, {"outer goes on", "after"}},
      {"os.exit inside db:Transaction is not caught by the transaction",
       d + "local db = SQLiteHelper.SQLiteDatabase.Create('t.db')\n"
           "print(pcall(db.Transaction, db, function() os.exit(5) end)) print('after')",
       5, {"destroy\t1"}, {"after", "false"}},
      {"os.exit in a frame, then nothing but the shutdown",
       d + "n = 0 function LuaUpdate() n = n + 1 if n == 2 then pcall(os.exit, 4) end print('frame', n) end", 4,
       {"frame\t1", "destroy\t1"}, {"frame\t2", "frame\t3"}, {}, {"--frames", "5"}},
      {"os.exit(256) is a failure, not success", d + "os.exit(256)", 1, {"destroy\t1"}, {}, {"exit codes are 0-255"}},
      {"os.exit(2^40) is a failure", d + "os.exit(2^40)", 1, {"destroy\t1"}, {}, {"exit codes are 0-255"}},
      {"os.exit(-1) is a failure", d + "os.exit(-1)", 1, {"destroy\t1"}, {}, {"exit codes are 0-255"}},
      {"os.exit(1.5) is an error", d + "os.exit(1.5)", 1, {}, {}, {"number has no integer representation"}},
      {"os.exit(true) and os.exit(false)", "function Start() os.exit(false) end", 1},
      {"LuaDestroy may itself call os.exit", "function LuaDestroy() print('destroy') os.exit(8) print('not here') end os.exit(2)",
       2, {"destroy"}, {"not here"}},
  });
}

TEST(HostileSandbox, LuaHostFaults) {
  // Two rows, the first with NULL in b, so that queries meet both a missing value and a present
  // one.
  const std::string db = "local db = SQLiteHelper.SQLiteDatabase.Create('q.db')\n"
                         "db:Execute('CREATE TABLE t(a INTEGER, b TEXT)')\n"
                         "db:Execute(\"INSERT INTO t VALUES (1, NULL), (2, 'x')\")\n";
  // In the yield row the coroutine ends normally, hence true, while the transaction returns false.
  // The script carries on and counts 2 rows, as the insert of 3 was rolled back, yet the run still
  // ends with status 1 and the reason on stderr. The "same" row relies on Lua comparing tables by
  // identity: building the results anew on each access would print false. Rows and columns count
  // from 1, so Data[2][2] is 'x'.
  RunRows({
      {"a yield inside a transaction says why, and rolls back",
       db + "print('r', coroutine.resume(coroutine.create(function() return db:Transaction(function()\n"
            "  db:Execute(\"INSERT INTO t VALUES (3, 'y')\") coroutine.yield() end) end)))\n"
            "print('rows', db:Query('SELECT a FROM t').Rows)",
       1, {"r\ttrue\tfalse", "rows\t2"}, {}, {"a transaction cannot be yielded across"}},
      {"query results are built once, not per access",
       db + "local q = db:Query('SELECT a, b FROM t') print('same', q.Data == q.Data, q.Names == q.Names, q.Data[2][2])", 0,
       {"same\ttrue\ttrue\tx"}},
      {"a NULL column is a hole in its row", db + "local q = db:Query('SELECT a, b FROM t') print('null', q.Data[1][2], q.Data[1][1])",
       0, {"null\tnil\t1"}},
  });
}

TEST(HostileSandbox, ScriptTimeLimitEndsRunawayLoops) {
  // Short, because each row that uses it has to wait the limit out.
  const std::vector<std::string> limit = {"--script-time-limit", "0.2"};
  // The loops have no way out, so a limit that fails to act would hang the test instead of failing
  // it. In the pcall row a caught limit error would only start the next round of the outer loop.
  // The 20 frame row gives each call a full second for 100 000 empty steps, and counts the frames
  // to show that time used in one call is not held against the next. The settings key must work
  // and read like the flag.
  RunRows({
      {"a runaway loop names its function", "function Start() local function spin() while true do end end spin() end", 1, {},
       {}, {"script time limit of 0.2 s exceeded in function 'spin'"}, limit},
      {"pcall cannot keep a runaway alive", "function Start() while true do pcall(function() while true do end end) end end", 1,
       {}, {}, {"script time limit"}, limit},
      {"the limit is per call: many short frames are fine",
       "n = 0 function LuaUpdate() n = n + 1 for i = 1, 1e5 do end end function LuaDestroy() print('frames', n) end", 0,
       {"frames\t20"}, {}, {}, {"--script-time-limit", "1", "--frames", "20"}},
      {"the setting works like the flag", "function Start() while true do end end", 1, {}, {}, {"script time limit of 0.2 s"},
       {"--settings", "$S/limit.json"}, {},
       [](const Scratch& s) { s.Write(s.S() / "limit.json", R"({"LUA_SCRIPT_TIME_LIMIT": 0.2})"); }},
      {"a runaway entry chunk", "while true do end", 1, {}, {}, {"exceeded in the main chunk"}, limit},
      {"a runaway coroutine", "function Start() coroutine.wrap(function() while true do end end)() end", 1, {}, {},
       {"script time limit"}, limit},
  });
}

TEST(HostileSandbox, BadTimeLimitsAreUsageErrors) {
  // Each value fails in its own way: below zero, not a number at all, too large for a double, a
  // NaN that ordinary comparisons let slip through, and a number followed by a stray space.
  for (const char* bad : {"-1", "abc", "1e400", "nan", "2 "}) {
    SCOPED_TRACE(bad);
    Scratch s;
    Outcome o = s.Exec("", {"--script-time-limit", bad});
    EXPECT_EQ(o.status, 2) << o.err;
    // The message has to name the flag, so the user can tell which argument was wrong.
    EXPECT_NE(o.err.find("--script-time-limit"), std::string::npos) << o.err;
  }
  Scratch s;
  // The run command takes the same flag and must reject it in the same way as exec.
  Outcome run = s.Run({"run", s.S().string(), "--frames", "1", "--script-time-limit", "abc"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("--script-time-limit"), std::string::npos) << run.err;
  s.Write(s.S() / "bad.json", R"({"LUA_SCRIPT_TIME_LIMIT": "soon"})");
  Outcome o = s.Exec("", {"--settings", (s.S() / "bad.json").string()});
  // The same kind of mistake in a settings file gives 1, not 2, and the message names the key
  // instead of the flag.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("LUA_SCRIPT_TIME_LIMIT"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace hostile
