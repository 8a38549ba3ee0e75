// json.decode on arbitrary bytes in a real Lua state: it must return a value or nil and a
// message, never crash; and whatever it returns must encode, and re-encode to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "platform/script/json/LuaJson.h"

namespace {

constexpr const char* kCheck = R"lua(
local text, flags = ...
local value, message = json.decode(text)
if value == nil then
  if type(message) ~= 'string' then error('decode failed without a message') end
  return
end
local options = {max_depth = 1000, sort_keys = true,
                 pretty = flags % 2 == 1, empty_table_as_array = flags % 4 >= 2}
local once = json.encode(value, options)
-- `false` is a document of its own, so the re-decode is checked against nil, not truthiness.
local again, why = json.decode(once)
if again == nil then error('its own encoding does not decode: ' .. tostring(why) .. '\n' .. once) end
local twice = json.encode(again, options)
if once ~= twice then error('not a fixed point:\n' .. once .. '\n' .. twice) end
)lua";

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "rapidjson", luaopen_rapidjson, 0);
    lua_setglobal(s, "json");
    if (luaL_loadstring(s, kCheck) != LUA_OK) std::abort();
    lua_setglobal(s, "CHECK");
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  lua_getglobal(L, "CHECK");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  lua_pushinteger(L, size > 0 ? data[size / 2] : 0);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    // Running out of memory is the one acceptable failure of a well-formed document.
    if (message != "not enough memory") {
      fprintf(stderr, "%s\n", message.c_str());
      std::abort();
    }
  }
  lua_settop(L, 0);
  return 0;
}
