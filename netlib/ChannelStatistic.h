// One endpoint of a channel: where requests are actually sent, and its result counters.
// Network thread only (configuration on the main thread before the thread starts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netlib/ResultCode.h"
#include "netlib/Uri.h"

namespace NetLib {

class ChannelStatistic {
 public:
  explicit ChannelStatistic(Uri baseUri) : BaseUri(std::move(baseUri)) {}

  std::optional<std::string> Ip;  // the address of an address endpoint; none for a host-name endpoint
  std::string Host;               // authority sent as Host header for an address endpoint; else empty
  Uri BaseUri;                    // scheme, host and port requests go to
  double Score = 0.5;
  int32_t Index = 0xFFFF;
  bool MarkDelete = false;
  uint32_t ConsecutiveFailure = 0, TotalFailure = 0;
  uint32_t ConsecutiveSuccess = 0, TotalSuccess = 0;
  uint64_t TotalTimeAverage = 0;
  uint32_t PendingCount = 0;

  // The counters of a finished request. Scoring of endpoints is layered on top of these later;
  // Abort, Unavailable and Unknown change nothing.
  void UpdateScore(ResultCode rcode, uint64_t totalTimeMs);
};

}  // namespace NetLib
