// What a script can reach of Lua's standard library: the libraries opened with their process,
// file and native-code doors shut or confined (files through engine::ConfinePath), text chunks
// only, and the one hook that enforces the script time limit and lets an intercepted os.exit
// unwind through every protected call.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

#include "platform/engine/ConfinedPath.h"

namespace script {

struct SandboxOptions {
  // Where io.open, io.lines, io.input, io.output, os.remove, os.rename, os.tmpname, loadfile,
  // dofile, json.load and json.dump may reach. Empty: no file at all.
  std::vector<engine::PathRoot> fileRoots;
  // The environment variables os.getenv answers; any other name gives nil, and so does a name
  // that looks like one of the host's secrets even when listed.
  std::vector<std::string> getenvAllowed = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TZ"};
  // The whole debug library (for a developer's machine). Otherwise only traceback and getinfo.
  bool development = false;
  // Seconds any one call from the host into the scripts may run; 0 is no limit.
  double timeLimitSeconds = 0;
};

namespace detail {

// The sandbox's state for one lua_State (lives as long as the LuaEnv).
struct Sandbox {
  SandboxOptions options;
};

// Opens the libraries as described above; raises on out-of-memory (call in protected mode).
// sandbox must outlive L.
void OpenSandboxedLibraries(lua_State* L, Sandbox* sandbox);

// The registry field json.load/json.dump consult: function(path, "r"|"w") -> path | nil, why.
inline constexpr const char* kConfineRegistryKey = "gorse.confine";

// An intercepted os.exit: records the code, then raises the exit sentinel; from here on every
// thread in the chain of host entries raises it again at its next instruction, so no pcall and
// no host-side protected call can swallow it. EndExitUnwinding stops that.
int ExitFunction(lua_State* L);
void EndExitUnwinding(lua_State* L);

// Installs (seconds > 0) or removes the time-limit hook on L; new coroutines inherit it.
void SetTimeLimit(lua_State* L, double seconds);

// The instruction-count between two looks at the clock: a clock read per this many VM
// instructions costs well under 1 % of a tight loop.
inline constexpr int kTimeLimitCheckInterval = 10000;

}  // namespace detail
}  // namespace script
