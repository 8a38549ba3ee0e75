// The settings that shape what scripts may reach: "LUA_DEVELOPMENT" (bool, the whole debug
// library), "LUA_SCRIPT_TIME_LIMIT" (seconds per call from the host, 0 = off) and
// "LUA_GETENV_ALLOW" (comma-separated names os.getenv may answer, besides the locale ones).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/Sandbox.h"

namespace lua {

// The sandbox from the settings, with the writable directory read-write and readOnly
// directories read-only; nullopt and why when a setting's value is unusable.
std::optional<script::SandboxOptions> SandboxFromSettings(const std::vector<std::filesystem::path>& readOnly,
                                                          std::string* error);

// "2", "0.5", "0": seconds, finite, 0 to one day. nullopt for anything else.
std::optional<double> ParseTimeLimit(std::string_view text);

// `--script-time-limit SECONDS` of the commands that host scripts: checks the value and makes it
// the "LUA_SCRIPT_TIME_LIMIT" setting (the flag wins over a settings file loaded before).
// Returns the usage error, empty on success.
std::string ApplyScriptTimeLimitFlag(std::string_view text);

}  // namespace lua
