/*
 * Takes the shared host flags from the command line to a configured run in two stages.
 * AddHostOptions binds each flag to a text field, and the later functions check and convert those
 * texts, reading an empty string as "not given". Numbers, names and paths then reach the host
 * through ToHostConfig, while the script limit, device profile and SDK scenario travel through
 * their own Apply steps, and the language goes to the player prefs. A check that fails returns
 * false with its message in *error, leaving the caller to stop the run.
 */
#include "apps/gorse/HostOptions.h"

#include <cerrno>
#include <filesystem>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/engine/Log.h"

#include "boot/core/Language.h"
#include "boot/core/Settings.h"
#include "boot/core/TextEscape.h"
#include "lua/LuaManager.h"
#include "lua/SandboxSettings.h"
#include "platform/android/PluginStandIns.h"
#include "platform/engine/Files.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/services/ScenarioDriver.h"
#include "sdk/SdkModule.h"

namespace gorse::cli {

namespace {

// A number of seconds from the command line; false for anything but a finite value in (0, max].
bool ParseSeconds(const std::string& text, double max, double& out) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale value from an
  // earlier call would make a good number look bad.
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  // The end test refuses trailing text such as "5s". The isfinite test is needed because strtod
  // also accepts "inf" and "nan". Zero is refused too, so callers can use 0 for "not given".
  return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(out) && out > 0 &&
         out <= max;
}

}  // namespace

// CLI11 keeps references to the fields of options, so that object must outlive the parsing of the
// command line. Flags behind help.input, help.boot and help.capture are offered only to commands
// that ask for them; elsewhere their fields stay empty and the later steps skip them.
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
  cmd->add_option("--quit-after-seconds", options.quitAfterSeconds,
                  "End the run in order once this much time has passed (fixed-step time with --fixed-step)")
      ->type_name("SECONDS");
  cmd->add_option("--log-json", options.logJson,
                  "Also write the log to FILE, one JSON object per line: {\"frame\":N,\"level\":\"info\",\"text\":\"...\"}")
      ->type_name("FILE");
  if (help.boot) {
    cmd->add_option("--language", options.language,
                    "Start in this language (stored as the player's choice): ZH_CN ZH_TW EN_US ES FR DE RU KO JA PT IT")
        ->type_name("LANG");
    cmd->add_option("--device-profile", options.deviceProfile,
                    "Device profile JSON: the screen, and the Android stand-ins' answers (settings DEVICE_PROFILE, PLATFORM_VARIANT android)")
        ->type_name("FILE");
  }
  cmd->add_option("--sdk-scenario", options.sdkScenario,
                  "JSON file saying what the phone SDK stand-ins answer, on which thread, after how many frames "
                  "(docs/sdk-scenarios.md; setting SDK_SCENARIO)")
      ->type_name("FILE");
  if (help.capture) {
    cmd->add_option("--screenshot", options.screenshot, "Draw the UI of frame --at-frame N into this PNG file")
        ->type_name("FILE.png");
    cmd->add_option("--at-frame", options.atFrame, "The frame --screenshot draws (1 is the first)")->type_name("N");
    cmd->add_option("--trace", options.trace,
                    "Write frame, physics, script, asset and network spans to FILE (Trace Event JSON: Perfetto, "
                    "chrome://tracing)")
        ->type_name("FILE.json");
  }
  cmd->add_option("--script-time-limit", options.scriptTimeLimit,
                  "Seconds any one call into the scripts may run before it raises an error (0: no limit; "
                  "setting LUA_SCRIPT_TIME_LIMIT)")
      ->type_name("SECONDS");
}

bool ApplyScriptOptions(const HostOptions& options, std::string* error) {
  // The Lua environment's settings: a bad value stops the run here, naming the setting.
  if (!LuaManager::EnvOptionsFromSettings(error)) return false;
  // The settings check above runs even without the flag, because the settings file may hold a bad
  // value of its own.
  if (options.scriptTimeLimit.empty()) return true;
  *error = lua::ApplyScriptTimeLimitFlag(options.scriptTimeLimit);
  // The helper reports through its returned text, where an empty text means the limit was
  // accepted.
  return error->empty();
}

// Checks the language first, then the profile. Both settings are written only after the profile
// has parsed, so a refused flag leaves them as they were. The language is only checked here;
// ApplyLanguageChoice stores it later.
bool ApplyBootOptions(const HostOptions& options, std::string* error) {
  if (!options.language.empty() && !LanguageFromName(options.language)) {
    std::string names;
    // The list in the message is built from kAllLanguages, so a language added there appears
    // without an edit here.
    for (Language l : kAllLanguages) names += fmt::format("{}{}", names.empty() ? "" : " ", LanguageName(l));
    *error = fmt::format("--language needs one of {} (got '{}')", names, boot::EscapeControl(options.language));
    return false;
  }
  if (options.deviceProfile.empty()) return true;
  std::string why;
  auto text = engine::ReadFileText(options.deviceProfile, &why);
  if (!text) {
    *error = fmt::format("--device-profile: {}", why);
    return false;
  }
  std::optional<android::DeviceProfile> profile = android::DeviceProfile::Parse(*text, &why);
  if (!profile) {
    *error = fmt::format("--device-profile {}: {}", options.deviceProfile, why);
    return false;
  }
  // The profile's texts come from outside: control characters are shown escaped, so a value
  // cannot repaint a terminal or split a log line.
  engine::Log::Infof("device profile {}: language \"{}\", locale \"{}\", country \"{}\", Android {}",
                     boot::EscapeControl(options.deviceProfile), boot::EscapeControl(profile->language),
                     boot::EscapeControl(profile->locale), boot::EscapeControl(profile->country), boot::EscapeControl(profile->osVersion));
  std::error_code ec;
  // Stored as an absolute path, so a later reader does not depend on the working directory at that
  // time.
  Settings::Instance().Set("DEVICE_PROFILE", std::filesystem::absolute(options.deviceProfile, ec).string());
  Settings::Instance().Set("PLATFORM_VARIANT", "android");
  return true;
}

// Loads the file only to check it: the parsed scenario is dropped on return, and just the absolute
// path goes into the settings.
bool ApplySdkScenario(const HostOptions& options, std::string* error) {
  if (options.sdkScenario.empty()) return true;
  services::Scenario scenario;
  if (!services::ScenarioDriver::Load(options.sdkScenario, scenario, error)) return false;
  std::error_code ec;
  Settings::Instance().Set(Tandem::kSdkScenarioSetting, std::filesystem::absolute(options.sdkScenario, ec).string());
  return true;
}

void ApplyLanguageChoice(const HostOptions& options) {
  if (options.language.empty()) return;
  // Stores the text as given, without a check of its own, so ApplyBootOptions must have accepted
  // it first.
  engine::PlayerPrefs::SetString("LanguageKey", options.language);
}

bool ParseQuitAfter(const HostOptions& options, double& seconds, std::string* error) {
  seconds = 0;
  // With no flag, seconds stays 0, which stands for no time limit. ParseSeconds never accepts 0,
  // so the two cases cannot be confused.
  if (options.quitAfterSeconds.empty()) return true;
  // A year is far beyond any headless run and keeps the nanosecond count well inside int64.
  if (!ParseSeconds(options.quitAfterSeconds, 365.0 * 24 * 3600, seconds)) {
    *error = fmt::format("--quit-after-seconds needs seconds, more than 0 and at most a year (got '{}')",
                         options.quitAfterSeconds);
    return false;
  }
  return true;
}

// Both outputs get their "not given" value before any parsing. After a false return they may hold
// a refused number, for example -5 in frames, so use them only on true.
bool ParseFrameOptions(const HostOptions& options, int64_t& frames, double& fixedStep, std::string* error) {
  frames = -1;
  if (!options.frames.empty()) {
    const char* first = options.frames.data();
    const char* last = first + options.frames.size();
    auto [ptr, ec] = std::from_chars(first, last, frames);
    // "-5" parses as a number and is caught by the sign test, "ten" fails in ec, and "60x" leaves
    // ptr short of last. from_chars takes no leading space or plus sign, so "+5" is refused as
    // well. 0 is a valid count.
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
    // The same tests as ParseSeconds with a limit of 10: "0.02" and "10" pass, while "0", "10.5"
    // and "nan" are refused.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(fixedStep) || fixedStep <= 0 ||
        fixedStep > 10) {
      *error = fmt::format("--fixed-step needs seconds per frame, more than 0 and at most 10 (got '{}')", text);
      return false;
    }
  }
  return true;
}

// The numbers must already have passed ParseFrameOptions and ParseQuitAfter, since nothing is
// checked here. The frame limit has no place in this configuration, so the caller has to carry it
// to the run separately.
boot::HostConfig ToHostConfig(const HostOptions& options, std::string name, double fixedStep, int targetFrameRate,
                              double quitAfterSeconds) {
  boot::HostConfig config;
  config.name = std::move(name);
  config.fixedStepSeconds = fixedStep;
  config.targetFrameRate = targetFrameRate;
  config.settingsFile = options.settings;
  config.inputFile = options.input;
  config.writableDir = options.writable;
  config.quitAfterSeconds = quitAfterSeconds;
  config.logJsonFile = options.logJson;
  return config;
}

}  // namespace gorse::cli
