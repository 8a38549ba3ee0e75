// Entering the VM from host code in protected mode: a message handler that adds the traceback,
// a trampoline that runs host code (pushes, calls, conversions) where a Lua error or an
// out-of-memory can be caught, and the one place where errors are reported to the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <lua.hpp>

namespace script {

namespace detail {
class EnvCore;
}

struct LuaError {
  std::string message;    // the script's error text
  std::string traceback;  // "stack traceback:\n..." (empty for out-of-memory)
};

enum class CallStatus { Ok, Error, Exit, Refused };

// What a protected call did, for callers that decide themselves (LuaFunction::TryCall): nothing
// of it has been logged.
struct CallReport {
  CallStatus status = CallStatus::Ok;
  LuaError error;          // set when status is Error (or Refused: why the call could not start)
  bool yielded = false;    // the function tried to yield across the host call (coroutine.yield)
  bool Ok() const { return status == CallStatus::Ok; }
};

template <class R>
struct CallResult : CallReport {
  std::optional<R> value;  // the first result, when the call succeeded and it fits R
};
template <>
struct CallResult<void> : CallReport {};

// A Lua value by its truth (anything but nil and false is true), for results such as a
// transaction function's "commit?".
struct Truthy {
  bool value = false;
};

namespace detail {

// Message handler for lua_pcall: leaves "<message>\nstack traceback:\n..." (the exit sentinel
// passes through untouched).
int MessageHandler(lua_State* L);

// The light userdata that the intercepted os.exit raises; never a real error.
void* ExitSentinel();

// Reads the error object at the top after a failed pcall, splits message and traceback, pops it.
// Returns Exit for the exit sentinel.
CallStatus TakeError(lua_State* L, int status, LuaError* out);

// Logs the error (text + traceback), counts it and tells the error hook.
void ReportError(EnvCore& core, const LuaError& error);

// Lua's texts for a yield that cannot cross a C call (from a coroutine, from the main thread).
bool IsYieldAcrossError(std::string_view message);

// After a failed pcall: take, report unless it is the exit sentinel, return the status.
CallStatus HandleFailure(lua_State* L, int status);

struct BodyRef {
  void* object;
  void (*call)(void* object, lua_State* L);
};

CallStatus ProtectRaw(lua_State* L, BodyRef body, LuaError* error);

}  // namespace detail

// Reports an error of the environment that L belongs to.
void ReportLuaError(lua_State* L, const LuaError& error);

// Runs body(L) in protected mode on L. C++ exceptions from body become Lua errors. On failure
// fills *error (when given) and returns Error (or Exit). Does not report; see ProtectReported.
template <class F>
CallStatus Protect(lua_State* L, F&& body, LuaError* error = nullptr) {
  using Fn = std::remove_reference_t<F>;
  detail::BodyRef ref{const_cast<void*>(static_cast<const void*>(&body)),
                      [](void* object, lua_State* state) { (*static_cast<Fn*>(object))(state); }};
  return detail::ProtectRaw(L, ref, error);
}

// As Protect, and a failure is reported to the log with its traceback.
template <class F>
CallStatus ProtectReported(lua_State* L, F&& body) {
  LuaError error;
  CallStatus status = Protect(L, std::forward<F>(body), &error);
  if (status == CallStatus::Error) ReportLuaError(L, error);
  return status;
}

}  // namespace script
