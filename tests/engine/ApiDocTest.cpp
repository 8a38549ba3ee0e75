// The generated script API reference: docs/lua-api.md is exactly what `gorse api` prints for the
// export list, the Markdown names every kind of member with its types, and the LuaLS stubs
// are valid Lua that declares the classes.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "lua/ApiReference.h"
#include "lua/ExportList.h"
#include "platform/engine/Files.h"

namespace engine::test {
namespace {

TEST(ApiDocTest, TheCheckedInReferenceIsCurrent) {
  std::string error;
  auto text = engine::ReadFileText(std::string(GORSE_SOURCE_DIR) + "/docs/lua-api.md", &error);
  ASSERT_TRUE(text.has_value()) << error;
  EXPECT_TRUE(*text == lua::ApiMarkdown(lua::ExportList()))
      << "docs/lua-api.md is stale: regenerate it with `build/bin/gorse api --out docs/lua-api.md`";
}

TEST(ApiDocTest, MarkdownShowsKindsAndTypes) {
  std::string md = lua::ApiMarkdown(lua::ExportList());
  for (const char* needle : {
           "### Tween\n", "| `Move` | static | `(Transform, Vector3, double) -> Tween` |",
           "| `SetEase` | instance | `(Ease) -> Tween` |", "| `main` | static property r | `Camera` |",
           "| `timeScale` | static property rw | `float` |", "| `isOn` | property rw | `bool` |",
           "| `Vector2` | constructor | `(float, float) -> Vector2`", "### Ease\n", "`Linear` = 0",
           "Base: Graphic", "| `GetComponentInChildren` | instance | `(string, bool?) -> Component` |"}) {
    EXPECT_NE(md.find(needle), std::string::npos) << needle;
  }
}

TEST(ApiDocTest, LuaLsStubsAreLuaThatDeclaresTheClasses) {
  std::string stubs = lua::ApiLuaLs(lua::ExportList());
  for (const char* needle : {"---@meta", "---@class Button : Component", "---@field isOn boolean",
                             "function Tween.Move(a1, a2, a3) end", "---@enum Ease",
                             "---@param a1 fun()\n---@return integer\nfunction Button:OnClick(a1) end"}) {
    EXPECT_NE(stubs.find(needle), std::string::npos) << needle;
  }
  lua_State* L = luaL_newstate();
  ASSERT_EQ(luaL_loadbuffer(L, stubs.data(), stubs.size(), "stubs"), LUA_OK) << lua_tostring(L, -1);
  lua_close(L);
}

}  // namespace
}  // namespace engine::test
