/*
 * Turns text settings into the sandbox options that scripts run under, refusing a malformed switch
 * or time limit. The command-line flag is stored as the same setting that SandboxFromSettings
 * reads, so it must be applied before the sandbox is built. Both check the limit with
 * ParseTimeLimit and so accept the same values.
 */
#include "lua/SandboxSettings.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"

namespace lua {

std::optional<double> ParseTimeLimit(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, seconds);
  // from_chars stops at the first character it cannot use, so p != end refuses "2s". It also
  // parses "inf" and "nan", which isfinite turns away.
  if (ec != std::errc() || p != end || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) return std::nullopt;
  return seconds;
}

std::string ApplyScriptTimeLimitFlag(std::string_view text) {
  if (!ParseTimeLimit(text)) return fmt::format("--script-time-limit needs seconds from 0 (off) to 86400 (got '{}')", text);
  Settings::Instance().Set("LUA_SCRIPT_TIME_LIMIT", std::string(text));
  return {};
}

std::optional<script::SandboxOptions> SandboxFromSettings(const std::vector<std::filesystem::path>& readOnly,
                                                          std::string* error) {
  const Settings& settings = Settings::Instance();
  script::SandboxOptions options;
  // The second member grants writing: true for the writable directory, false for the others.
  options.fileRoots.push_back({PathHelper::GetWritablePath(), true});
  for (const auto& dir : readOnly) options.fileRoots.push_back({dir, false});

  if (std::optional<std::string> text = settings.Get("LUA_DEVELOPMENT")) {
    if (*text != "true" && *text != "false") {
      *error = fmt::format("LUA_DEVELOPMENT must be true or false, not '{}'", *text);
      return std::nullopt;
    }
    options.development = *text == "true";
  }
  if (std::optional<std::string> text = settings.Get("LUA_SCRIPT_TIME_LIMIT")) {
    std::optional<double> seconds = ParseTimeLimit(*text);
    if (!seconds) {
      *error = fmt::format("LUA_SCRIPT_TIME_LIMIT must be seconds from 0 (off) to 86400, not '{}'", *text);
      return std::nullopt;
    }
    options.timeLimitSeconds = *seconds;
  }
  if (std::optional<std::string> text = settings.Get("LUA_GETENV_ALLOW")) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      // "A, B," gives A and B: spaces are trimmed and empty names dropped. For the last name comma
      // is npos, so substr takes the whole rest and the loop ends before comma + 1 could wrap to
      // 0.
      std::string_view name = rest.substr(0, comma);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty()) options.getenvAllowed.emplace_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return options;
}

}  // namespace lua
