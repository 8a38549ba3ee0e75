/*
 * Runs host code that touches Lua under lua_pcall and turns what it raises into a status and a
 * LuaError. ProtectRaw calls the body through Trampoline, MessageHandler adds the traceback while
 * the failing frames still exist, and TakeError splits the text again. An os.exit travels the same
 * path as a sentinel value and comes out as Exit, not Error.
 */
#include "platform/script/Protected.h"

#include <exception>

#include "platform/engine/Log.h"
#include "platform/script/EnvCore.h"

namespace script {
namespace detail {
namespace {

int g_exitSentinel;
constexpr std::string_view kTracebackMark = "\nstack traceback:\n";

int Trampoline(lua_State* L) {
  // The pointer leads to the BodyRef in ProtectRaw's frame, so it stays valid after the stack is
  // cleared for the body.
  auto* body = static_cast<BodyRef*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  CEntry entry(L);
  bool failed = false;
  try {
    body->call(body->object, L);
  } catch (const std::exception& e) {
    // Lua's own errors are not std::exceptions, so they pass through untouched.
    lua_settop(L, 0);
    lua_pushstring(L, e.what());
    failed = true;
  }
  if (failed) return lua_error(L);
  return 0;
}

}  // namespace

void* ExitSentinel() { return &g_exitSentinel; }

int MessageHandler(lua_State* L) {
  if (lua_touserdata(L, 1) == ExitSentinel()) return 1;
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  // Level 1 leaves the handler itself out of the traceback.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

CallStatus TakeError(lua_State* L, int status, LuaError* out) {
  // While an os.exit unwinds, whatever host code raised on the way out (a transaction that
  // could not finish) belongs to the exit, not to the script.
  if (lua_touserdata(L, -1) == ExitSentinel() || CoreOf(L)->exitUnwinding) {
    lua_pop(L, 1);
    return CallStatus::Exit;
  }
  if (out != nullptr) {
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    std::string_view all = text != nullptr ? std::string_view(text, len) : std::string_view();
    if (text == nullptr) {
      out->message = status == LUA_ERRMEM ? "not enough memory" : "(error object is not a string)";
      // The last mark is used, so a traceback already inside the message stays there. For "x:3:
      // boom" plus a traceback, at is 9: the message is the first 9 characters and the traceback
      // starts at 10, past the newline.
      out->traceback.clear();
    } else if (size_t at = all.rfind(kTracebackMark); at != std::string_view::npos) {
      out->message.assign(all.substr(0, at));
      out->traceback.assign(all.substr(at + 1));
    } else {
      out->message.assign(all);
      out->traceback.clear();
    }
  }
  lua_pop(L, 1);
  return CallStatus::Error;
}

bool IsYieldAcrossError(std::string_view message) {
  // Compares the whole text, so the traceback must already be cut off.
  return message == "attempt to yield across a C-call boundary" || message == "attempt to yield from outside a coroutine";
}

void ReportError(EnvCore& core, const LuaError& error) {
  ++core.errorCount;
  engine::Log::Error(error.message, error.traceback);
  if (core.errorHook) core.errorHook(error.message, error.traceback);
}

CallStatus HandleFailure(lua_State* L, int status) {
  LuaError error;
  CallStatus result = TakeError(L, status, &error);
  // An Exit is neither counted nor logged.
  if (result == CallStatus::Error) ReportError(*CoreOf(L), error);
  return result;
}

CallStatus ProtectRaw(lua_State* L, BodyRef body, LuaError* error) {
  int base = lua_gettop(L);
  if (!lua_checkstack(L, 4)) {
    if (error != nullptr) *error = {"stack overflow (no room to enter Lua)", {}};
    return CallStatus::Error;
  }
  EnvCore* core = CoreOf(L);
  if (core->cDepth == 0) core->ArmDeadline();
  lua_pushcfunction(L, MessageHandler);
  lua_pushcfunction(L, Trampoline);
  lua_pushlightuserdata(L, &body);
  // With base 5 the handler sits at 6, Trampoline at 7 and its argument at 8. A failure leaves the
  // error at 7; TakeError pops it and lua_settop drops the handler.
  int status = lua_pcall(L, 1, 0, base + 1);
  CallStatus result = CallStatus::Ok;
  if (status != LUA_OK) result = TakeError(L, status, error);
  lua_settop(L, base);
  return result;
}

}  // namespace detail

void ReportLuaError(lua_State* L, const LuaError& error) { detail::ReportError(*detail::CoreOf(L), error); }

}  // namespace script
