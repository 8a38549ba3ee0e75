// Attribution for the game: the start-up step that configures and starts the attribution SDK
// from the build's settings, and the script-facing operations (attribution names, device id,
// events with callback parameters). Every operation is a no-op off the overseas edition and
// never lets an SDK error out (it is logged as an error line). Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/services/Attribution.h"

class AdjustAdapter {
 public:
  // Settings (credentials: never logged). The token is 12 characters; the secret is
  // "ID,N1,N2,N3,N4" (decimal, the four numbers 32-bit unsigned).
  static constexpr std::string_view kAppTokenSetting = "ATTRIBUTION_APP_TOKEN";
  static constexpr std::string_view kAppSecretSetting = "ATTRIBUTION_APP_SECRET";

  // The first scene's attribution step: unless the device is iOS, configures the SDK (sandbox
  // and verbose logging in a test build, else production and informational logging; deferred
  // deep links opened on arrival; the app secret) and starts it. False when it could not.
  static bool StartSdk();

  static std::string GetNetworkName();
  static std::string GetTrackerName();
  static std::string GetAdid();
  static void TrackEvent(const std::string& strEvent);
  // Sends the reusable event: created on the first call with "af_customer_user_id",
  // "service_time" and "adjust_uid"; later calls rewrite the token and values 1 and 3, and add,
  // rewrite or drop the "first_open_time" pair at positions 6 and 7.
  static void TrackEventWithUidAndTime(const std::string& strEvent, const std::string& userid,
                                       const std::string& serverTimeInS, bool withOpenTime);

  // The reusable event, absent until the first TrackEventWithUidAndTime.
  static std::optional<services::AttributionEvent> _trackEvent;

  // Forgets the reusable event (a new host, a test).
  static void Reset();

 private:
  static void SetUpTrackEvent(const std::string& strEvent, const std::string& userid,
                              const std::string& serverTimeInS, bool withOpenTime);
};
