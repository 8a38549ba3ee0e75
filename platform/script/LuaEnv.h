// One Lua 5.3 environment: owns the lua_State (closed with the object), an allocator with an
// optional memory cap, built-in modules, script loaders for require, chunks, global handles and
// the per-frame housekeeping step. Main thread only: the thread that created it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "platform/script/EnvCore.h"
#include "platform/script/LuaRef.h"
#include "platform/script/Protected.h"
#include "platform/script/Sandbox.h"

namespace script {

class Registry;

struct EnvOptions {
  // Bytes the VM may hold; 0 means unlimited. Past it, allocations fail and the script gets
  // Lua's "not enough memory" error; the host carries on.
  size_t memoryLimit = 0;
  // Work of the incremental collector per housekeeping step: 0 is one basic step, otherwise
  // roughly this many KB of allocation debt.
  int gcStepKb = 0;
  // os.exit ends the run instead of the process: it records the code and unwinds the script
  // (see ExitCode). Off, os.exit is Lua's own.
  bool interceptExit = true;
  // What scripts reach of the standard library: file roots, os.getenv names, the debug library,
  // the time limit (see Sandbox.h and docs/lua.md).
  SandboxOptions sandbox;
};

class LuaEnv {
 public:
  explicit LuaEnv(EnvOptions options = {});
  ~LuaEnv();
  LuaEnv(const LuaEnv&) = delete;
  LuaEnv& operator=(const LuaEnv&) = delete;

  lua_State* State() const { return m_core->L; }

  // require(name) returns open(name)'s result; looked up before any loader.
  void AddBuiltin(std::string_view name, lua_CFunction open);
  // Consulted by require, in the order added, after built-ins; nothing else is searched (no
  // package.path, no native modules). A loader's bytes are compiled as text under the chunk
  // name "@" + module name; compiled chunks are refused.
  void AddLoader(Loader loader);

  // Compiles and runs text under chunkName (source text only: a compiled chunk is an error).
  // Errors are reported to the log with their traceback.
  CallStatus DoString(std::string_view text, std::string_view chunkName);

  // The directories the scripts' file functions may reach (replaces the options' roots).
  void SetFileRoots(std::vector<engine::PathRoot> roots);
  // Seconds any one call from the host into the scripts may run (0: no limit).
  void SetScriptTimeLimit(double seconds);
  // The host begins its shutdown after an os.exit: scripts run again (LuaDestroy and the like).
  void EndExitUnwinding();

  LuaRef GetGlobal(std::string_view name) const;
  // The global as a function; an empty handle when it is absent or not a function.
  LuaFunction GetGlobalFunction(std::string_view name) const;
  LuaTable Globals() const;
  template <class T>
  bool SetGlobal(std::string_view name, const T& value) {
    return Globals().Set(name, value);
  }

  // Installs the classes and enumerations of registry (class tables, metatables).
  bool Install(const Registry& registry);

  // The per-frame housekeeping step: frees registry slots of handles dropped on other threads,
  // then one bounded incremental collector step (errors in __gc are reported, not raised).
  void Tick();

  size_t MemoryUsed() const { return m_core->memoryUsed; }
  void SetMemoryLimit(size_t bytes) { m_core->memoryLimit = bytes; }
  // VM allocations so far (benchmarks check that an idle frame makes none).
  uint64_t Allocations() const { return m_core->allocations; }
  // Lua errors reported so far.
  uint64_t ErrorCount() const { return m_core->errorCount; }
  void SetErrorHook(ErrorHook hook) { m_core->errorHook = std::move(hook); }
  // The code a script gave os.exit, once it did.
  std::optional<int> ExitCode() const { return m_core->exitCode; }
  size_t PendingReleases() const { return m_core->PendingReleases(); }

  const std::shared_ptr<detail::EnvCore>& Core() const { return m_core; }

 private:
  std::shared_ptr<detail::EnvCore> m_core;
  // Referenced by the sandboxed library functions of the state; outlives it.
  std::unique_ptr<detail::Sandbox> m_sandbox;
  int m_gcStepKb = 0;
};

}  // namespace script
