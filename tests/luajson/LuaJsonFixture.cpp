// A real Lua state with the json module, and snippet runners.
#include "tests/luajson/LuaJsonFixture.h"

#include "platform/script/json/LuaJson.h"

namespace luajson_test {
namespace {

// deep_equal compares values and number subtypes (integer vs float) and ignores metatables.
constexpr const char* kPrelude = R"lua(
function deep_equal(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) == 'number' then return math.type(a) == math.type(b) and (a == b or (a ~= a and b ~= b)) end
  if type(a) ~= 'table' then return a == b end
  for k, v in pairs(a) do if not deep_equal(v, rawget(b, k)) then return false end end
  for k in pairs(b) do if rawget(a, k) == nil then return false end end
  return true
end
function roundtrip(v, options) return deep_equal(json.decode(json.encode(v, options)), v) end
function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
)lua";

}  // namespace

// The 0 tells luaL_requiref to register the module for require without making a global of it. The
// call leaves the module on the stack, where lua_setglobal takes it. This must return void,
// because ASSERT_EQ leaves the function with a bare return.
void OpenJson(lua_State* L) {
  luaL_openlibs(L);
  luaL_requiref(L, "rapidjson", luaopen_rapidjson, 0);
  lua_setglobal(L, "json");
  ASSERT_EQ(RunLua(L, kPrelude), "");
}

// Whatever the snippet does, the stack goes back to base, so calls can follow each other on one
// state.
std::string RunLua(lua_State* L, std::string_view code) {
  const int base = lua_gettop(L);
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    // lua_tostring gives null when the error value is neither a string nor a number, such as a
    // table, and "?" stands in for it.
    std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_settop(L, base);
    return message;
  }
  std::string out;
  // luaL_tolstring pushes its text, so each pass must pop it; otherwise lua_gettop would grow and
  // the loop would run on into its own leftovers. Using the length keeps embedded NULs.
  for (int i = base + 1; i <= lua_gettop(L); ++i) {
    if (i > base + 1) out += "|";
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, i, &length);
    out.append(text, length);
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return out;
}

LuaJsonTest::LuaJsonTest() : m_state(luaL_newstate()) { OpenJson(L()); }

}  // namespace luajson_test
