// The records the SDK layer hands to scripts through SDKManager: login results, rewarded-video
// availability and close, unread support messages, the install referrer. A record is not
// changed by the host once queued and lives as long as anything (a queue, a script) holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Tandem {

struct LoginEventArgs {
  bool Result = false;
  // A field that the outcome does not set stays null for scripts.
  std::optional<std::string> UserId;
  std::optional<std::string> AccessToken;
  std::optional<std::string> Name;
  std::optional<std::string> Email;
  std::optional<std::string> Picture;  // the profile's picture entry as compact JSON text
  std::optional<std::string> RawResult;
  std::optional<std::string> Log;
};

struct AdReadyEventArgs {
  bool Ready = false;
};

struct AdCloseEventArgs {
  int32_t Reward = 0;  // the numeric RVShowStatus of the show
  std::string Message;
};

struct HelpMessageEventArgs {
  int32_t Count = 0;
};

struct InstallReferrerEvent {
  int32_t Code = 0;
  std::string Data;
};

}  // namespace Tandem
