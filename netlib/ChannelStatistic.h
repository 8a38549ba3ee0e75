// One endpoint of a channel: where requests are actually sent, its result counters and its score
// (0..1, higher is better) computed from answer times, error statuses, timeouts and errors.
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
  static constexpr double kHostNameScore = 0.5;
  static constexpr double kIpv4Score = 0.75;
  static constexpr double kIpv6Score = 0.25;

  explicit ChannelStatistic(Uri baseUri) : BaseUri(std::move(baseUri)) {}

  std::optional<std::string> Ip;  // the address of an address endpoint; none for a host-name endpoint
  std::string Host;               // authority sent as Host header for an address endpoint; else empty
  Uri BaseUri;                    // scheme, host and port requests go to
  double Score = kHostNameScore;
  int32_t Index = 0xFFFF;
  bool MarkDelete = false;
  uint32_t ConsecutiveFailure = 0, TotalFailure = 0;
  uint32_t ConsecutiveSuccess = 0, TotalSuccess = 0;
  uint64_t TotalTimeAverage = 0;  // ms, over the current run of successes; 0 = none yet
  uint32_t PendingCount = 0;      // results since the last channel record

  // Counters and score of one finished request taking totalTimeMs. Abort, Unavailable and Unknown
  // change nothing. Callers go through ChannelInfo::UpdateScore, which keeps the endpoint order.
  void UpdateScore(ResultCode rcode, uint64_t totalTimeMs);

  // Continuous, piecewise linear: 1 at 0 ms, 0.75 at 1 s, 0.5 at 3 s, 0.25 at 7 s, 0 from 15 s.
  static double CalculateScore(uint64_t ms);

  // Same scheme and authority: the same place, whatever the score.
  bool SameEndpoint(const ChannelStatistic& other) const;
  // Endpoint order: the higher score first, then the lower index.
  static bool Better(const ChannelStatistic& a, const ChannelStatistic& b) {
    return a.Score != b.Score ? a.Score > b.Score : a.Index < b.Index;
  }

 private:
  void ReportSuccess(uint64_t t);
  void ReportCode();
  void ReportTimeout();
  void ReportError() { Score = 0; }
};

}  // namespace NetLib
