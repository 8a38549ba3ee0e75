// One logical service, keyed by scheme, host and port, and its endpoints. Today a channel has the
// one endpoint of its own URL (the host is resolved by the HTTP stack when connecting); mirrors,
// lookups and scores fill in the same shape later. Network thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netlib/ChannelStatistic.h"
#include "netlib/ReportCtx.h"

namespace NetLib {

class ChannelInfo {
 public:
  explicit ChannelInfo(std::string key) : Key(std::move(key)) {}

  std::string Key;
  bool NoneConfig = true;
  std::vector<std::unique_ptr<ChannelStatistic>> Channels;  // live endpoints, best first
  // Why the channel has no endpoint (an unusable URL, a failed lookup), or empty.
  std::string ExceptMessage;

  // The best endpoint, or null when there is none.
  ChannelStatistic* GetBestChannel() const { return Channels.empty() ? nullptr : Channels.front().get(); }
  // Non-empty when every way of reaching this service failed with an error.
  const std::string& GetExcept() const { return ExceptMessage; }

  void UpdateScore(ResultCode rcode, const ReportCtx& report);
};

}  // namespace NetLib
