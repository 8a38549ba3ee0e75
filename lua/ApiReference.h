// The script API reference, generated from a registry: every class with its members (kind,
// parameter and result types) and every enumeration, as Markdown (docs/lua-api.md is this
// output for the export list) or as annotation stubs that Lua language servers read.
#pragma once

#include <string>

#include "platform/script/Registry.h"

namespace lua {

std::string ApiMarkdown(const script::Registry& registry);
std::string ApiLuaLs(const script::Registry& registry);

}  // namespace lua
