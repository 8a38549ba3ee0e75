#include "platform/script/Sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/engine/Log.h"
#include "platform/script/EnvCore.h"
#include "platform/script/Protected.h"

namespace script::detail {
namespace {

namespace fs = std::filesystem;

// Every wrapper is a C closure: upvalue 1 the Sandbox (light userdata), upvalue 2 the stock
// function it stands in for.
Sandbox& SandboxOf(lua_State* L) { return *static_cast<Sandbox*>(lua_touserdata(L, lua_upvalueindex(1))); }

void PushOriginal(lua_State* L) { lua_pushvalue(L, lua_upvalueindex(2)); }

// Calls the stock function with the values from index `from` to the top; returns its results.
int CallOriginal(lua_State* L, int from) {
  PushOriginal(L);
  lua_insert(L, from);
  lua_call(L, lua_gettop(L) - from, LUA_MULTRET);
  return lua_gettop(L) - from + 1;
}

// The path at arg through the confinement rule. A C++ exception (out of memory in the
// filesystem code) becomes a refusal rather than crossing the VM.
std::optional<std::string> Confine(lua_State* L, int arg, engine::PathAccess access, engine::PathTarget target,
                                   bool followFinal, std::string* error) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, arg, &length);
  try {
    engine::ConfineOptions options;
    options.access = access;
    options.target = target;
    options.followFinal = followFinal;
    std::optional<fs::path> path =
        engine::ConfinePath(std::string_view(text, length), SandboxOf(L).options.fileRoots, options, error);
    if (!path) return std::nullopt;
    return path->string();
  } catch (const std::exception& e) {
    *error = e.what();
    return std::nullopt;
  }
}

// The stock failure triple of the io and os functions: nil, message, errno.
int Refused(lua_State* L, const std::string& error) {
  lua_pushnil(L);
  lua_pushlstring(L, error.data(), error.size());
  lua_pushinteger(L, EACCES);
  return 3;
}

[[noreturn]] void Raise(lua_State* L, const std::string& error) {
  lua_pushlstring(L, error.data(), error.size());
  lua_error(L);
  std::terminate();  // lua_error does not return
}

void ReplaceWith(lua_State* L, int arg, const std::string& value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_replace(L, arg);
}

// ---- io ------------------------------------------------------------------------------------

int IoOpen(lua_State* L) {
  const char* mode = luaL_optstring(L, 2, "r");
  const bool write = std::strpbrk(mode, "wa+") != nullptr;
  std::string error;
  std::optional<std::string> path =
      Confine(L, 1, write ? engine::PathAccess::Write : engine::PathAccess::Read, engine::PathTarget::File, true, &error);
  if (!path) return Refused(L, error);
  lua_settop(L, 2);
  ReplaceWith(L, 1, *path);
  return CallOriginal(L, 1);
}

// io.lines(name, ...) reads a file; io.lines() the standard input, which holds no path.
int IoLines(lua_State* L) {
  if (!lua_isnoneornil(L, 1)) {
    std::string error;
    std::optional<std::string> path = Confine(L, 1, engine::PathAccess::Read, engine::PathTarget::File, true, &error);
    if (!path) Raise(L, error);
    ReplaceWith(L, 1, *path);
  }
  return CallOriginal(L, 1);
}

// io.input(name) opens for reading, io.output(name) for writing; files and no argument pass.
template <engine::PathAccess Access>
int IoRedirect(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    std::string error;
    std::optional<std::string> path = Confine(L, 1, Access, engine::PathTarget::File, true, &error);
    if (!path) Raise(L, error);
    ReplaceWith(L, 1, *path);
  }
  return CallOriginal(L, 1);
}

// ---- os ------------------------------------------------------------------------------------

// remove and rename act on the directory entry itself: a link is removed or moved, never the
// file it points to.
int OsRemove(lua_State* L) {
  std::string error;
  std::optional<std::string> path = Confine(L, 1, engine::PathAccess::Write, engine::PathTarget::Any, false, &error);
  if (!path) return Refused(L, error);
  lua_settop(L, 1);
  ReplaceWith(L, 1, *path);
  return CallOriginal(L, 1);
}

int OsRename(lua_State* L) {
  std::string error;
  std::optional<std::string> from = Confine(L, 1, engine::PathAccess::Write, engine::PathTarget::Any, false, &error);
  if (!from) return Refused(L, error);
  std::optional<std::string> to = Confine(L, 2, engine::PathAccess::Write, engine::PathTarget::Any, false, &error);
  if (!to) return Refused(L, error);
  lua_settop(L, 2);
  ReplaceWith(L, 1, *from);
  ReplaceWith(L, 2, *to);
  return CallOriginal(L, 1);
}

// A new empty file in the writable directory (the stock one is in /tmp, outside every root).
int OsTmpname(lua_State* L) {
  std::string made;
  for (const engine::PathRoot& root : SandboxOf(L).options.fileRoots) {
    if (!root.writable) continue;
    std::optional<engine::ResolvedPath> dir = engine::ResolvePhysical(root.dir.string(), {});
    if (!dir || !dir->isDirectory) continue;
    std::string pattern = (dir->path / "lua_XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) continue;
    ::close(fd);
    made = std::move(pattern);
    break;
  }
  if (made.empty()) return luaL_error(L, "unable to generate a unique filename in the writable directory");
  lua_pushlstring(L, made.data(), made.size());
  return 1;
}

// Names of the host's secret settings, and words that mark a name as a secret of any kind.
bool LooksSecret(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper.starts_with("GORSE_")) return true;
  for (std::string_view word : {"KEY", "SECRET", "PASSWORD", "PASSWD", "TOKEN", "CREDENTIAL", "SBOX", "ALPHABET"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

int OsGetenv(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  std::string_view view(name, length);
  const auto& allowed = SandboxOf(L).options.getenvAllowed;
  if (LooksSecret(view) || std::find(allowed.begin(), allowed.end(), view) == allowed.end()) {
    lua_pushnil(L);
    return 1;
  }
  lua_settop(L, 1);
  return CallOriginal(L, 1);
}

// The locale is the whole process's: the host's number formatting depends on it. Scripts may
// ask for it, not change it.
int OsSetlocale(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return CallOriginal(L, 1);
  lua_pushnil(L);
  return 1;
}

// ---- chunks: text only ---------------------------------------------------------------------

// load(chunk [, chunkname [, mode [, env]]]) with mode "t" whatever the script asked: compiled
// chunks are never loaded, so corrupted bytecode cannot reach the VM. An env given (even nil)
// stays given.
int Load(lua_State* L) {
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  return CallOriginal(L, 1);
}

int LoadFile(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushnil(L);
    lua_pushliteral(L, "loadfile needs a file name (scripts do not read standard input)");
    return 2;
  }
  std::string error;
  std::optional<std::string> path = Confine(L, 1, engine::PathAccess::Read, engine::PathTarget::File, true, &error);
  if (!path) {
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
  }
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  ReplaceWith(L, 1, *path);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  return CallOriginal(L, 1);
}

int DoFileContinue(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

int DoFile(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return luaL_error(L, "dofile needs a file name (scripts do not read standard input)");
  std::string error;
  std::optional<std::string> path = Confine(L, 1, engine::PathAccess::Read, engine::PathTarget::File, true, &error);
  if (!path) Raise(L, error);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, path->c_str(), "t") != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, &DoFileContinue);
  return DoFileContinue(L, 0, 0);
}

// registry[kConfineRegistryKey](path, "r"|"w"): the path to act on, or nil and why.
int ConfineForModules(lua_State* L) {
  const char* mode = luaL_checkstring(L, 2);
  std::string error;
  std::optional<std::string> path =
      Confine(L, 1, mode[0] == 'w' ? engine::PathAccess::Write : engine::PathAccess::Read, engine::PathTarget::File, true,
              &error);
  if (!path) {
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
  }
  lua_pushlstring(L, path->data(), path->size());
  return 1;
}

// ---- exit and time limit -------------------------------------------------------------------

void Hook(lua_State* L, lua_Debug* ar);

void ArmExit(lua_State* L) { lua_sethook(L, &Hook, LUA_MASKCOUNT, 1); }

// Every thread that may run script code before control is back at the host: this one, the
// main thread, and each thread inside a host entry. Their next instruction calls the hook, so
// an error raised there cannot be caught and ignored by a pcall that loops.
void ArmEveryEntry(lua_State* L) {
  EnvCore* core = CoreOf(L);
  ArmExit(L);
  if (core->L != nullptr) ArmExit(core->L);
  for (const CEntry* entry = core->topEntry; entry != nullptr; entry = entry->previous()) ArmExit(entry->state());
}

// After a resumed coroutine ran os.exit (or ran out of time), its resumer unwinds too (it is
// in no host entry).
void RearmIfExiting(lua_State* L) {
  EnvCore* core = CoreOf(L);
  if (core->exitUnwinding || (core->timeLimit.count() != 0 && std::chrono::steady_clock::now() >= core->deadline))
    ArmExit(L);
}

[[noreturn]] void RaiseTimeLimit(lua_State* L, lua_Debug* ar, const EnvCore& core) {
  lua_getinfo(L, "Sln", ar);
  std::string where;
  if (ar->name != nullptr) where = fmt::format("function '{}'", ar->name);
  else if (ar->what != nullptr && ar->what[0] == 'm') where = "the main chunk";
  else where = fmt::format("function <{}:{}>", ar->short_src, ar->linedefined);
  double seconds = std::chrono::duration<double>(core.timeLimit).count();
  // Until the host's next call re-arms the deadline, each further instruction raises again.
  ArmEveryEntry(L);
  std::string message = fmt::format("{}:{}: script time limit of {} s exceeded in {}", ar->short_src, ar->currentline,
                                    seconds, where);
  Raise(L, message);
}

void Hook(lua_State* L, lua_Debug* ar) {
  EnvCore* core = CoreOf(L);
  if (core->exitUnwinding) {
    lua_pushlightuserdata(L, ExitSentinel());
    lua_error(L);
  }
  if (core->timeLimit.count() != 0) {
    if (std::chrono::steady_clock::now() >= core->deadline) RaiseTimeLimit(L, ar, *core);
    // A thread left with the one-instruction hook of a finished exit goes back to the cheap one.
    if (lua_gethookcount(L) != kTimeLimitCheckInterval) lua_sethook(L, &Hook, LUA_MASKCOUNT, kTimeLimitCheckInterval);
  } else {
    lua_sethook(L, nullptr, 0, 0);
  }
}

int CoResume(lua_State* L) {
  int results = CallOriginal(L, 1);
  RearmIfExiting(L);
  return results;
}

// The function coroutine.wrap made, called through a protected call so that an exit raised
// inside it re-arms this thread before the error goes on.
int CoWrapped(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  RearmIfExiting(L);
  if (status != LUA_OK) return lua_error(L);
  return lua_gettop(L);
}

int CoWrap(lua_State* L) {
  lua_settop(L, 1);
  CallOriginal(L, 1);
  lua_pushcclosure(L, &CoWrapped, 1);
  return 1;
}

// ---- opening -------------------------------------------------------------------------------

// table[name] = fn with upvalues (sandbox, the stock table[name]).
void Wrap(lua_State* L, int table, const char* name, lua_CFunction fn, Sandbox* sandbox) {
  table = lua_absindex(L, table);
  lua_pushlightuserdata(L, sandbox);
  lua_getfield(L, table, name);
  lua_pushcclosure(L, fn, 2);
  lua_setfield(L, table, name);
}

void Remove(lua_State* L, int table, const char* name) {
  table = lua_absindex(L, table);
  lua_pushnil(L);
  lua_setfield(L, table, name);
}

}  // namespace

void OpenSandboxedLibraries(lua_State* L, Sandbox* sandbox) {
  luaL_openlibs(L);
  lua_pushglobaltable(L);  // [G]
  Wrap(L, -1, "load", &Load, sandbox);
  Wrap(L, -1, "loadfile", &LoadFile, sandbox);
  Wrap(L, -1, "dofile", &DoFile, sandbox);

  lua_getfield(L, -1, "io");  // [G io]
  Remove(L, -1, "popen");
  Wrap(L, -1, "open", &IoOpen, sandbox);
  Wrap(L, -1, "lines", &IoLines, sandbox);
  Wrap(L, -1, "input", &IoRedirect<engine::PathAccess::Read>, sandbox);
  Wrap(L, -1, "output", &IoRedirect<engine::PathAccess::Write>, sandbox);
  lua_pop(L, 1);

  lua_getfield(L, -1, "os");  // [G os]
  Remove(L, -1, "execute");
  Wrap(L, -1, "remove", &OsRemove, sandbox);
  Wrap(L, -1, "rename", &OsRename, sandbox);
  Wrap(L, -1, "tmpname", &OsTmpname, sandbox);
  Wrap(L, -1, "getenv", &OsGetenv, sandbox);
  Wrap(L, -1, "setlocale", &OsSetlocale, sandbox);
  lua_pop(L, 1);

  lua_getfield(L, -1, "package");  // [G package]
  Remove(L, -1, "loadlib");
  Remove(L, -1, "searchpath");  // it probes any path on the disk
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);

  lua_getfield(L, -1, "coroutine");  // [G coroutine]
  Wrap(L, -1, "resume", &CoResume, sandbox);
  Wrap(L, -1, "wrap", &CoWrap, sandbox);
  lua_pop(L, 1);

  if (!sandbox->options.development) {
    // Error reports need traceback and getinfo; the rest reaches into other functions' locals,
    // upvalues, metatables of any type and the registry, or replaces the host's hook.
    lua_getfield(L, -1, "debug");  // [G debug]
    lua_createtable(L, 0, 2);      // [G debug kept]
    for (const char* name : {"traceback", "getinfo"}) {
      lua_getfield(L, -2, name);
      lua_setfield(L, -2, name);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -4, "debug");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);  // [G debug kept loaded]
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "debug");
    lua_pop(L, 3);
  }
  lua_pop(L, 1);  // []

  lua_pushlightuserdata(L, sandbox);
  lua_pushnil(L);
  lua_pushcclosure(L, &ConfineForModules, 2);
  lua_setfield(L, LUA_REGISTRYINDEX, kConfineRegistryKey);
}

int ExitFunction(lua_State* L) {
  EnvCore* core = CoreOf(L);
  int code = 0;
  if (lua_isboolean(L, 1)) {
    code = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  } else {
    // A process status is 8 bits: 256 would read as success. Out of range is a failure.
    lua_Integer asked = luaL_optinteger(L, 1, EXIT_SUCCESS);
    if (asked < 0 || asked > 255) {
      engine::Log::Warningf("os.exit({}): exit codes are 0-255; exiting with 1", asked);
      code = EXIT_FAILURE;
    } else {
      code = static_cast<int>(asked);
    }
  }
  if (!core->exitCode) core->exitCode = code;
  core->exitUnwinding = true;
  ArmEveryEntry(L);
  lua_pushlightuserdata(L, ExitSentinel());
  return lua_error(L);
}

void EndExitUnwinding(lua_State* L) {
  EnvCore* core = CoreOf(L);
  core->exitUnwinding = false;
  SetTimeLimit(L, std::chrono::duration<double>(core->timeLimit).count());
}

void SetTimeLimit(lua_State* L, double seconds) {
  EnvCore* core = CoreOf(L);
  core->timeLimit = seconds > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds))
                                : std::chrono::steady_clock::duration{};
  core->ArmDeadline();
  if (core->exitUnwinding) return;  // the one-instruction hook stays until the exit is over
  if (core->timeLimit.count() != 0) lua_sethook(L, &Hook, LUA_MASKCOUNT, kTimeLimitCheckInterval);
  else lua_sethook(L, nullptr, 0, 0);
}

}  // namespace script::detail
