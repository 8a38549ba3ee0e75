#include "apps/gorse/HostOptions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "lua/LuaManager.h"
#include "lua/SandboxSettings.h"

namespace gorse::cli {

void AddHostOptions(CLI::App* cmd, HostOptions& options, const HostOptionHelp& help) {
  cmd->add_option("--frames", options.frames, help.frames)->type_name("N");
  cmd->add_option("--fixed-step", options.fixedStep, help.fixedStep)->type_name("SECONDS");
  cmd->add_option("--writable", options.writable, "The writable directory (player prefs, database, downloads)")
      ->type_name("DIR");
  cmd->add_option("--settings", options.settings, "JSON file of settings overrides")->type_name("FILE");
  if (help.input)
    cmd->add_option("--input", options.input,
                    "JSON file of scripted input: pointer events, keys, text, pause/resume, focus/unfocus, quit, by frame")
        ->type_name("FILE");
  cmd->add_option("--script-time-limit", options.scriptTimeLimit,
                  "Seconds any one call into the scripts may run before it raises an error (0: no limit; "
                  "setting LUA_SCRIPT_TIME_LIMIT)")
      ->type_name("SECONDS");
}

bool ApplyScriptOptions(const HostOptions& options, std::string* error) {
  // The Lua environment's settings: a bad value stops the run here, naming the setting.
  if (!LuaManager::EnvOptionsFromSettings(error)) return false;
  if (options.scriptTimeLimit.empty()) return true;
  *error = lua::ApplyScriptTimeLimitFlag(options.scriptTimeLimit);
  return error->empty();
}

bool ParseFrameOptions(const HostOptions& options, int64_t& frames, double& fixedStep, std::string* error) {
  frames = -1;
  if (!options.frames.empty()) {
    const char* first = options.frames.data();
    const char* last = first + options.frames.size();
    auto [ptr, ec] = std::from_chars(first, last, frames);
    if (ec != std::errc() || ptr != last || frames < 0) {
      *error = fmt::format("--frames needs a whole number of frames, 0 or more (got '{}')", options.frames);
      return false;
    }
  }
  fixedStep = 0;
  if (!options.fixedStep.empty()) {
    const std::string& text = options.fixedStep;
    char* end = nullptr;
    errno = 0;
    fixedStep = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(fixedStep) || fixedStep <= 0 ||
        fixedStep > 10) {
      *error = fmt::format("--fixed-step needs seconds per frame, more than 0 and at most 10 (got '{}')", text);
      return false;
    }
  }
  return true;
}

boot::HostConfig ToHostConfig(const HostOptions& options, std::string name, double fixedStep, int targetFrameRate) {
  boot::HostConfig config;
  config.name = std::move(name);
  config.fixedStepSeconds = fixedStep;
  config.targetFrameRate = targetFrameRate;
  config.settingsFile = options.settings;
  config.inputFile = options.input;
  config.writableDir = options.writable;
  return config;
}

}  // namespace gorse::cli
