// Puts an SDK scenario into effect: every stand-in back to fresh, then the scenario's outcomes
// queued on the social login, ads and install-referrer stand-ins and its answers set on the
// attribution stand-in. Without a scenario the stand-ins' defaults hold (docs/sdk-scenarios.md).
// Main thread, between hosts or at a host's start.
#pragma once

#include <filesystem>
#include <string>

#include "platform/services/Scenario.h"

namespace services {

class ScenarioDriver {
 public:
  // The device id the attribution stand-in reports when a scenario names none.
  static constexpr const char* kDefaultAdid = "5a1d0c3b9e8f7a6b5c4d3e2f1a0b9c8d";

  // Reads and parses a scenario file; false with the reason (path included).
  static bool Load(const std::filesystem::path& file, Scenario& out, std::string* error);
  // Fresh stand-ins with the scenario's outcomes; the callback scheduler starts from frame 0.
  static void Apply(const Scenario& scenario);
  // Fresh stand-ins with their defaults.
  static void Reset() { Apply(Scenario{}); }
  // Drops pending callbacks and joins the SDK threads (a host's shutdown).
  static void Shutdown();
};

}  // namespace services
