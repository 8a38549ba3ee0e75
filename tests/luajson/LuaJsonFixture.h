// A real Lua 5.3 state with the json module opened as "rapidjson" and bound to the global
// `json`, the way the host sets it up, plus helpers that run script snippets.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <lua.hpp>

namespace luajson_test {

struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using LuaPtr = std::unique_ptr<lua_State, LuaCloser>;

// Opens the libraries and the module in `L` and defines the test helpers (deep_equal, ...).
void OpenJson(lua_State* L);

// Runs `code` as a chunk; returns its results joined by "|" (strings raw, others through
// tostring), or "error: <message>" when it raised.
std::string RunLua(lua_State* L, std::string_view code);

class LuaJsonTest : public ::testing::Test {
 protected:
  LuaJsonTest();
  lua_State* L() const { return m_state.get(); }
  std::string Run(std::string_view code) { return RunLua(L(), code); }

 private:
  LuaPtr m_state;
};

struct Case {
  const char* code;
  const char* expected;
};

}  // namespace luajson_test
