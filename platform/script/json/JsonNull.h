// The `json.null` sentinel: one light C function, so every decoded null is the same value in
// every thread and coroutine of a state, costs no allocation, and is recognised by pointer.
#pragma once

#include <lua.hpp>

namespace script::json {

// Pushes the sentinel (calling `json.null()` from a script returns it too).
int PushNull(lua_State* L);

inline bool IsNull(lua_State* L, int idx) {
  return lua_tocfunction(L, idx) == &PushNull;
}

}  // namespace script::json
