// The channel table: which channel a URL belongs to, its config URLs and endpoints, and one host
// lookup record per host name shared by every channel that uses the host. Owned by the network
// thread (and by the main thread during configuration, before the thread starts).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netlib/ChannelInfo.h"
#include "netlib/DemainInfo.h"
#include "netlib/WorkingMode.h"

namespace NetLib {

class DnsCache {
 public:
  // Called with an endpoint's base URL when its pooled connections should be closed.
  using CloseServicePoint = std::function<void(const Uri&)>;

  explicit DnsCache(CloseServicePoint closer = {}) : m_closer(std::move(closer)) {}
  ~DnsCache();
  DnsCache(const DnsCache&) = delete;
  DnsCache& operator=(const DnsCache&) = delete;

  // The lookup service (none: unconfigured channels use their host name, and config URLs that
  // need a lookup stay without address endpoints), how a finished lookup reaches the network
  // thread, and its clock. Configuration, before the first channel.
  void SetResolver(std::shared_ptr<io::Resolver> resolver) { m_resolver = std::move(resolver); }
  void SetPoster(DemainInfo::Poster post) { m_post = std::move(post); }
  void SetClock(std::function<uint64_t()> now) { m_now = std::move(now); }

  // The channel of url's scheme, host and port, made on first use with configUrls (mirrors, in
  // order of preference; none = the URL's own key) and their modes (missing ones: Standard; with
  // no lookup service, unconfigured channels use Basic). A URL that cannot be parsed gets a
  // channel without endpoints whose GetExcept() says why; an unusable config URL is skipped
  // (logged).
  ChannelInfo* TryAddChannel(std::string_view url, const std::vector<std::string>& configUrls = {},
                             const std::vector<WorkingMode>& modes = {});
  // A channel whose endpoints are not known yet (as while its host lookup has not answered):
  // requests for it wait. Configuration, before the thread starts.
  ChannelInfo* AddPendingChannel(std::string_view url);
  // A finished request's result, for the endpoint's score; after 3 consecutive failures of an
  // endpoint its kept-alive connections are closed.
  // The UDP form (closeConnections false) leaves the closing of the endpoint's channel to the caller.
  void Report(ResultCode rcode, const ReportCtx& report, bool closeConnections = true);
  // Every 5 minutes: every host is looked up again.
  void RefreshDemains();
  // Network thread: a posted lookup record. New addresses go to every channel of the host; a
  // failure removes the host's address endpoints and schedules a retry (1 s doubling to 5 min).
  // True when some channel gained an endpoint (requests waiting for one may go now).
  bool Refreshed(DemainInfo* record);
  // Once a second: hosts whose retry time has come are looked up again. Never a lookup per call
  // while offline: each failure doubles the wait.
  void RetryCheck(uint64_t now);
  DemainInfo* FindDemain(std::string_view host) const;
  const std::map<std::string, std::unique_ptr<DemainInfo>, std::less<>>& Demains() const { return m_demains; }

  // Called for every endpoint that joins a channel made from now on (pings).
  void SetNewEndpointHook(std::function<void(ChannelInfo&, ChannelStatistic&)> hook) { m_onNewEndpoint = std::move(hook); }

  const std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>>& Channels() const { return m_channels; }
  ChannelInfo* FindChannel(std::string_view key) const;

 private:
  void StartLookup(ChannelInfo& info, ConfigUri& uri);

  CloseServicePoint m_closer;
  std::shared_ptr<io::Resolver> m_resolver;
  DemainInfo::Poster m_post;
  std::function<uint64_t()> m_now;
  std::map<std::string, std::unique_ptr<DemainInfo>, std::less<>> m_demains;
  std::function<void(ChannelInfo&, ChannelStatistic&)> m_onNewEndpoint;
  std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>> m_channels;
  // Channels of unusable URLs, keyed by the URL text itself; bounded so hostile input cannot grow it.
  std::map<std::string, std::unique_ptr<ChannelInfo>, std::less<>> m_invalid;
};

// True for an IPv4 or IPv6 address text (no brackets).
bool IsIpAddress(std::string_view host);

}  // namespace NetLib
