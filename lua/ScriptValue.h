// A plain value that host code hands to a script by name (CSharpCallLuaMethod's arguments):
// nil, boolean, integer, number or text (the bridge converts variants generically).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/script/Convert.h"

using ScriptValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
