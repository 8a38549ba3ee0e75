// An SDK scenario: which outcomes the phone SDK stand-ins give, in which order, on which
// thread and after how many frames (docs/sdk-scenarios.md). Parsed strictly: malformed JSON,
// unknown fields, unknown names and out-of-range values are refused with the path of the
// offending value ("login[1].outcome: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/RewardedAds.h"
#include "platform/services/SocialLogin.h"

namespace services {

struct ReferrerOutcome {
  int32_t code = 0;
  std::string data = "utm_source=google-play&utm_medium=organic";
  bool duplicate = false;  // the plug-in answers twice (a faulty plug-in)
  Timing timing;
};

struct AttributionAnswer {
  std::optional<std::string> network;
  std::optional<std::string> tracker;
  std::optional<std::string> adid;
};

struct Scenario {
  std::vector<LoginOutcome> logins;
  std::optional<std::vector<AdStep>> availability;  // absent: available one frame after init
  std::vector<std::vector<AdStep>> shows;
  std::vector<ReferrerOutcome> referrers;
  AttributionAnswer attribution;
};

// Limits that keep a hostile scenario from holding the host.
inline constexpr int64_t kScenarioMaxFrames = 1'000'000;
inline constexpr size_t kScenarioMaxEntries = 10'000;
inline constexpr size_t kScenarioMaxText = 1 << 20;

// False with *error "sdk scenario <what>: <path>: <reason>".
bool ParseScenario(std::string_view json, Scenario& out, std::string_view what, std::string* error);

}  // namespace services
