// Attribution through the SDK stand-in (platform/services).
#include "sdk/AdjustAdapter.h"

#include <charconv>
#include <exception>
#include <vector>

#include "boot/core/PlatformInterface.h"
#include "boot/core/ProjectConfig.h"
#include "boot/core/Settings.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"

// The one event that TrackEventWithUidAndTime reuses: empty until its first call, then kept and
// updated until Reset.
std::optional<services::AttributionEvent> AdjustAdapter::_trackEvent;

namespace {

using engine::Log;
using services::AttributionSdk;

// Placeholder credentials of our own: each game sets its real ones through the settings.
constexpr std::string_view kDefaultAppToken = "gorse0app0tk";
// Must itself satisfy ParseSecret: when StartSdk falls back to it, the result of that second parse
// is not checked.
constexpr std::string_view kDefaultAppSecret = "1,1325108047,1867785298,1364539973,1097364818";

// Reads five comma-separated decimal numbers: "7,1,2,3,4" gives secretId 7 and secretInfo 1, 2, 3,
// 4. A failure at the 32-bit check may leave config partly filled; parsing the default afterwards
// overwrites all five values.
bool ParseSecret(std::string_view text, services::AttributionConfig& config) {
  std::vector<uint64_t> numbers;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be digits: "12x", " 12", "-1", an empty part and a number beyond 64 bits
    // are all refused.
    if (ec != std::errc() || ptr != part.data() + part.size() || part.empty()) return false;
    numbers.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A trailing comma is an error. Without this check the loop would just end, and "7,1,2,3,4,"
    // would pass as five numbers.
    if (text.empty()) return false;
  }
  if (numbers.size() != 5) return false;
  // Checked before the cast, as a larger value would not fit the signed id.
  if (numbers[0] > static_cast<uint64_t>(INT64_MAX)) return false;
  config.secretId = static_cast<int64_t>(numbers[0]);
  for (size_t i = 0; i < 4; ++i) {
    if (numbers[i + 1] > UINT32_MAX) return false;
    config.secretInfo[i] = static_cast<uint32_t>(numbers[i + 1]);
  }
  return true;
}

// Runs op when the overseas edition is on; an SDK error becomes an error line.
template <class Op>
void Guarded(Op op) {
  try {
    // Inside the try as well, so an exception from the edition check is logged and does not reach
    // the caller.
    if (!ProjectConfig::IsAbroadVersion()) return;
    op();
  } catch (const std::exception& e) {
    Log::Error(e.what());
  }
}

}  // namespace

// Returns false on iOS before anything is configured, and also when an exception stops the start.
// A malformed setting is no reason to fail: it is logged and the built-in value takes its place.
bool AdjustAdapter::StartSdk() {
  try {
    if (Tandem::PlatformInterface::Instance().IsSystemIOS()) return false;
    services::AttributionConfig config;
    const Settings& s = Settings::Instance();
    config.appToken = s.GetSecret(kAppTokenSetting, kDefaultAppToken);
    // Only the length is checked, not which characters are used.
    if (config.appToken.size() != 12) {
      // Named, never shown: the value is a credential.
      Log::Errorf("attribution: setting {} must be 12 characters; the built-in token is used", kAppTokenSetting);
      config.appToken = kDefaultAppToken;
    }
    if (!ParseSecret(s.GetSecret(kAppSecretSetting, kDefaultAppSecret), config)) {
      Log::Errorf("attribution: setting {} must be \"ID,N1,N2,N3,N4\" (N 32-bit unsigned); the built-in secret is used",
                  kAppSecretSetting);
      ParseSecret(kDefaultAppSecret, config);
    }
    if (ProjectConfig::IS_TEST_MODE) {
      config.environment = services::AttributionConfig::Environment::Sandbox;
      config.logLevel = services::AttributionConfig::LogLevel::Verbose;
    } else {
      config.environment = services::AttributionConfig::Environment::Production;
      config.logLevel = services::AttributionConfig::LogLevel::Info;
    }
    config.launchDeferredDeeplink = true;
    // The configuration must be complete here; it is handed over before the SDK starts.
    AttributionSdk::Instance().Configure(config);
    AttributionSdk::Instance().Start();
    return true;
  } catch (const std::exception& e) {
    Log::Errorf("attribution: start failed: {}", e.what());
    return false;
  }
}

// The name stays empty when the edition is not the overseas one, when there is no attribution, or
// when the SDK throws. GetTrackerName works the same way.
std::string AdjustAdapter::GetNetworkName() {
  std::string name;
  Guarded([&] {
    if (auto a = AttributionSdk::Instance().Attribution()) name = a->network;
  });
  return name;
}

std::string AdjustAdapter::GetTrackerName() {
  std::string name;
  Guarded([&] {
    if (auto a = AttributionSdk::Instance().Attribution()) name = a->tracker;
  });
  return name;
}

std::string AdjustAdapter::GetAdid() {
  std::string adid;
  Guarded([&] { adid = AttributionSdk::Instance().Adid(); });
  return adid;
}

void AdjustAdapter::TrackEvent(const std::string& strEvent) {
  // A fresh event without callback parameters; the shared _trackEvent is neither read nor changed.
  Guarded([&] { AttributionSdk::Instance().TrackEvent(services::AttributionEvent{strEvent, {}}); });
}

void AdjustAdapter::TrackEventWithUidAndTime(const std::string& strEvent, const std::string& userid,
                                             const std::string& serverTimeInS, bool withOpenTime) {
  // Capturing by reference is enough because Guarded runs the lambda before it returns. When the
  // edition check fails, the shared event is not touched either.
  Guarded([&] {
    SetUpTrackEvent(strEvent, userid, serverTimeInS, withOpenTime);
    // SetUpTrackEvent leaves the event set on every normal return, so it can be dereferenced here.
    AttributionSdk::Instance().TrackEvent(*_trackEvent);
  });
}

void AdjustAdapter::SetUpTrackEvent(const std::string& strEvent, const std::string& userid,
                                    const std::string& serverTimeInS, bool withOpenTime) {
  if (!_trackEvent) {
    // The device id is taken once, at creation; later calls keep it even if it changes.
    services::AttributionEvent event{strEvent, {}};
    event.AddCallbackParameter("af_customer_user_id", userid);
    event.AddCallbackParameter("service_time", serverTimeInS);
    event.AddCallbackParameter("adjust_uid", AttributionSdk::Instance().Adid());
    // Stored only once complete: if Adid throws, _trackEvent stays empty and the next call builds
    // it anew.
    _trackEvent = std::move(event);
    return;
  }
  std::vector<std::string>& p = _trackEvent->callbackParameters;
  _trackEvent->token = strEvent;
  // Positions count keys and values alike: 1 is the user id's value, 3 the server time's.
  if (p.size() > 1) p[1] = userid;
  if (p.size() > 3) p[3] = serverTimeInS;
  if (withOpenTime) {
    // Reads 0 when no first open time has been stored.
    std::string openTime = std::to_string(engine::PlayerPrefs::GetInt("FirstOpenTime", 0));
    // The three pairs from creation fill positions 0 to 5, so the open time's key is at 6 and its
    // value at 7. With 6 strings the pair is appended; with 8 only the value is replaced.
    if (p.size() > 6) {
      if (p.size() > 7) p[7] = std::move(openTime);
      else p.push_back(std::move(openTime));
    } else {
      _trackEvent->AddCallbackParameter("first_open_time", std::move(openTime));
    }
  } else if (p.size() >= 7) {
    // The value goes before its key: erasing 6 first would move the value down to 6, out of reach
    // of an erase at 7. Eight strings shrink back to six.
    if (p.size() > 7) p.erase(p.begin() + 7);
    p.erase(p.begin() + 6);
  }
}

// The next TrackEventWithUidAndTime then builds a new event and asks for the device id again.
void AdjustAdapter::Reset() { _trackEvent.reset(); }
