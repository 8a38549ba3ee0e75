// One logical service, keyed by scheme, host and port: its config URLs (mirrors, in order of
// preference) grouped by host, the endpoints made from them in endpoint order (best first), and
// its ping targets. Network thread only (configuration on the main thread before it starts).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netlib/ChannelStatistic.h"
#include "netlib/ConfigUri.h"
#include "netlib/ReportCtx.h"

namespace NetLib {

// The live endpoints of a channel in endpoint order; at most one per scheme and authority.
class EndpointSet {
 public:
  using const_iterator = std::vector<ChannelStatistic*>::const_iterator;
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  ChannelStatistic* front() const { return m_items.front(); }
  ChannelStatistic* operator[](size_t i) const { return m_items[i]; }
  // False (nothing added) when the set already holds the same endpoint.
  bool Insert(ChannelStatistic* stat);
  bool Erase(ChannelStatistic* stat);
  bool Contains(const ChannelStatistic* stat) const;

 private:
  std::vector<ChannelStatistic*> m_items;
};

class ChannelInfo {
 public:
  // Endpoints ever made per channel; beyond this new addresses are ignored (logged), so a hostile
  // resolver answering with ever new addresses cannot grow memory without bound.
  static constexpr size_t kMaxEndpoints = 1024;
  // Config URLs per channel (the index is scaled by 65536 into a 32-bit tie-break).
  static constexpr size_t kMaxConfigUris = 1024;

  explicit ChannelInfo(std::string key) : Key(std::move(key)) {}
  ChannelInfo(const ChannelInfo&) = delete;
  ChannelInfo& operator=(const ChannelInfo&) = delete;

  std::string Key;
  std::vector<std::string> PingUrls, PingMethods;
  EndpointSet Channels;
  std::map<std::string, std::vector<std::unique_ptr<ConfigUri>>, std::less<>> ConfigUris;  // by host
  bool NoneConfig = true;
  // Why an unusable URL's channel can never have an endpoint, or empty.
  std::string ExceptMessage;
  // Called for every endpoint that joins the channel (the client pings it).
  std::function<void(ChannelInfo&, ChannelStatistic&)> OnNewEndpoint;

  ChannelStatistic* GetBestChannel() const { return Channels.empty() ? nullptr : Channels.front(); }
  // Empty while some config URL has no recorded lookup error (its endpoints may still come);
  // otherwise the error of the last one.
  std::string GetExcept() const;
  // Score update that keeps the endpoint order; endpoints taken out of the channel change nothing.
  void UpdateScore(ResultCode rcode, const ReportCtx& report);

  // Adds a config URL; true when its host needs a lookup by us (Standard, Enhanced).
  bool LoadConfigUri(std::unique_ptr<ConfigUri> uri);
  void LoadNewChannel(ChannelStatistic* stat);
  // New lookup answer for one config URL: kept addresses keep their scores, dropped ones leave.
  void UpdateIpAddress(ConfigUri& uri, const std::vector<std::string>& ips);
  void RefreshIpAddress(std::string_view host, const std::vector<std::string>& ips);
  void MarkDemainExcept(std::string_view host, std::string_view error);
  // For a new channel's config URL on a host this channel uses: the best-matching address list
  // (best endpoint first) and its similarity; -2 when a lookup of the host is pending or failed.
  int SearchBestIpAddress(ConfigUri& uri, std::vector<std::string>& ips) const;

  ConfigUri* FindConfigUri(std::string_view host, int32_t index) const;
  size_t EndpointsMade() const { return m_endpoints.size(); }

 private:
  ChannelStatistic* MakeHostNameEndpoint(const ConfigUri& uri);
  ChannelStatistic* MakeAddressEndpoint(const ConfigUri& uri, const std::string& ip, int32_t i);
  // A fresh endpoint object: one taken out earlier for the same place is reused.
  ChannelStatistic* Acquire(ChannelStatistic fresh);

  // Owners of every endpoint made; the set and the config URLs only point in. Endpoints taken
  // out stay here (a request sent to one may still report to it).
  std::vector<std::unique_ptr<ChannelStatistic>> m_endpoints;
};

}  // namespace NetLib
