// A plain value that host code hands to a script by name (CSharpCallLuaMethod's arguments):
// nil, boolean, integer, number or text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/script/Convert.h"

using ScriptValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

namespace script {
template <>
struct Convert<ScriptValue> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const ScriptValue& v) {
    std::visit(
        [L](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
          else Convert<X>::Push(L, x);
        },
        v);
  }
  static bool Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING;
  }
  static ScriptValue Get(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
      case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
      case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) return static_cast<int64_t>(lua_tointeger(L, idx));
        return lua_tonumber(L, idx);
      case LUA_TSTRING: return Convert<std::string>::Get(L, idx);
      default: return std::monostate{};
    }
  }
  static std::string Name() { return "object"; }
};
}  // namespace script
