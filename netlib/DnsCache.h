// The channel table: which channel a URL belongs to and which endpoints it has. Owned by the
// network thread (and by the main thread during configuration, before the thread starts).
// Host lookups, mirrors and scoring are layered onto this table later; today every channel is made
// on first use with its own URL as its one endpoint, resolved by the HTTP stack when connecting.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "netlib/ChannelInfo.h"

namespace NetLib {

class DnsCache {
 public:
  // Called with an endpoint's base URL when its pooled connections should be closed.
  using CloseServicePoint = std::function<void(const Uri&)>;

  explicit DnsCache(CloseServicePoint closer = {}) : m_closer(std::move(closer)) {}

  // The channel of url's scheme, host and port, made on first use. A URL that cannot be parsed gets
  // a channel without endpoints whose GetExcept() says why.
  ChannelInfo* TryAddChannel(std::string_view url);
  // A channel whose endpoints are not known yet (as while its host lookup has not answered):
  // requests for it wait. Configuration, before the thread starts.
  ChannelInfo* AddPendingChannel(std::string_view url);
  // A finished request's result, for the endpoint's counters; after 3 consecutive failures of an
  // endpoint its kept-alive connections are closed.
  void Report(ResultCode rcode, const ReportCtx& report);
  // Every 5 minutes: host lookups refresh here once they exist.
  void RefreshDemains() {}

  const std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>>& Channels() const { return m_channels; }

 private:
  CloseServicePoint m_closer;
  std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>> m_channels;
  // Channels of unusable URLs, keyed by the URL text itself; bounded so hostile input cannot grow it.
  std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>> m_invalid;
};

}  // namespace NetLib
