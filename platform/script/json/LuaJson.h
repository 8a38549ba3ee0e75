// The scripts' `json` module: opened as the built-in module "rapidjson" and bound to the global
// `json`. encode/decode/load/dump, the `json.null` sentinel and the object/array marks.
#pragma once

#include <lua.hpp>

// Pushes the module table (the usual lua_CFunction contract of a module opener).
extern int luaopen_rapidjson(lua_State* L);
