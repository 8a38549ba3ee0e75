// The options every command that hosts content shares (`run`, `exec`): frames, fixed step,
// writable directory, settings file, scripted input, script time limit, quit time, JSON log;
// and those of a boot of shipped content (`run`): language, device profile. Declared once,
// parsed once, turned into the Host's configuration.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "boot/Host.h"

namespace gorse::cli {

struct HostOptions {
  std::string frames;     // text, validated by hand for a clear message on "-5" or "ten"
  std::string fixedStep;
  std::string writable;
  std::string settings;
  std::string input;
  std::string scriptTimeLimit;
  std::string quitAfterSeconds;
  std::string logJson;
  std::string language;       // run only
  std::string deviceProfile;  // run only
  std::string sdkScenario;
  std::string screenshot;     // --screenshot FILE.png, with --at-frame N (Capture.h)
  std::string atFrame;
  std::string trace;          // --trace FILE.json
};

struct HostOptionHelp {
  const char* frames;
  const char* fixedStep;
  bool input = false;  // offer --input
  bool boot = false;   // offer --language and --device-profile
  bool capture = false;  // offer --screenshot, --at-frame and --trace
};

// Adds --frames, --fixed-step, --writable, --settings (and --input) to cmd.
void AddHostOptions(CLI::App* cmd, HostOptions& options, const HostOptionHelp& help);

// Checks --frames (empty: -1, no limit) and --fixed-step (empty: 0, real time). False with the
// usage message.
bool ParseFrameOptions(const HostOptions& options, int64_t& frames, double& fixedStep, std::string* error);

// Checks --quit-after-seconds (empty: 0, no limit). False with the usage message.
bool ParseQuitAfter(const HostOptions& options, double& seconds, std::string* error);

// After Host::Configure (which loads the settings file): --script-time-limit becomes the
// "LUA_SCRIPT_TIME_LIMIT" setting, so the flag wins over the file. False with the usage message.
bool ApplyScriptOptions(const HostOptions& options, std::string* error);

// After Host::Configure, before Host::Start: --device-profile is read and parsed here (a bad file
// is a usage error naming it) and becomes the settings DEVICE_PROFILE and PLATFORM_VARIANT
// "android" (a profile answers the Android stand-ins only); --language is checked against the
// language names. False with the usage message.
bool ApplyBootOptions(const HostOptions& options, std::string* error);

// After Host::Configure, before Host::Start: --sdk-scenario is read and checked here (a bad
// file is a usage error naming the value) and becomes the setting SDK_SCENARIO.
bool ApplySdkScenario(const HostOptions& options, std::string* error);

// After Host::Start (the prefs are open): --language is stored as the player's language choice
// (prefs "LanguageKey"), as if picked in the game, so the language model starts in it.
void ApplyLanguageChoice(const HostOptions& options);

// The host configuration of these options (settings, input and writable directory are loaded
// by Host::Configure).
boot::HostConfig ToHostConfig(const HostOptions& options, std::string name, double fixedStep, int targetFrameRate,
                              double quitAfterSeconds = 0);

}  // namespace gorse::cli
