// Scenario files into stand-in state.
#include "platform/services/ScenarioDriver.h"

#include "platform/engine/Files.h"
#include "platform/services/Attribution.h"
#include "platform/services/CallbackScheduler.h"
#include "platform/services/InstallReferrerService.h"
#include "platform/services/RewardedAds.h"
#include "platform/services/SocialLogin.h"

namespace services {

// Passes the file's path on as the name of the source, so read, syntax and content errors all say
// which file they concern. On failure out is left unchanged.
bool ScenarioDriver::Load(const std::filesystem::path& file, Scenario& out, std::string* error) {
  std::string readError;
  auto text = engine::ReadFileText(file, &readError);
  if (!text) {
    if (error) *error = "sdk scenario " + file.string() + ": " + readError;
    return false;
  }
  return ParseScenario(*text, out, file.string(), error);
}

void ScenarioDriver::Apply(const Scenario& scenario) {
  // Comes before the resets so that a callback still pending from the previous scenario cannot
  // change the freshly reset state, for instance by signing a user in.
  CallbackScheduler::Instance().Shutdown();
  CallbackScheduler::Instance().Restart();
  SocialLogin& login = SocialLogin::Instance();
  login.Reset();
  for (const auto& o : scenario.logins) login.QueueOutcome(o);
  RewardedAds& ads = RewardedAds::Instance();
  ads.Reset();
  if (scenario.availability) ads.SetAvailabilityTimeline(*scenario.availability);
  for (const auto& show : scenario.shows) ads.QueueShow(show);
  InstallReferrerService& referrer = InstallReferrerService::Instance();
  referrer.Reset();
  for (const auto& r : scenario.referrers) referrer.QueueOutcome(r);
  AttributionSdk& attribution = AttributionSdk::Instance();
  attribution.Reset();
  const AttributionAnswer& a = scenario.attribution;
  // One of the two names is enough to set an attribution, and the other becomes an empty string.
  // With neither, nothing is set and the state left by Reset stands.
  if (a.network || a.tracker) attribution.SetAttribution(AttributionInfo{a.network.value_or(""), a.tracker.value_or("")});
  attribution.SetAdid(a.adid.value_or(kDefaultAdid));
}

void ScenarioDriver::Shutdown() { CallbackScheduler::Instance().Shutdown(); }

}  // namespace services
