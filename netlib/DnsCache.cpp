#include "netlib/DnsCache.h"

namespace NetLib {

namespace {
constexpr size_t kMaxInvalidChannels = 64;
}

ChannelInfo* DnsCache::TryAddChannel(std::string_view url) {
  std::string error;
  auto parsed = Uri::Parse(url, &error);
  if (!parsed) {
    if (auto it = m_invalid.find(url); it != m_invalid.end()) return it->second.get();
    if (m_invalid.size() >= kMaxInvalidChannels) m_invalid.erase(m_invalid.begin());
    auto info = std::make_unique<ChannelInfo>(std::string(url));
    info->ExceptMessage = error;
    return m_invalid.emplace(std::string(url), std::move(info)).first->second.get();
  }
  std::string key = parsed->Key();
  if (auto it = m_channels.find(key); it != m_channels.end()) return it->second.get();
  auto info = std::make_unique<ChannelInfo>(key);
  Uri base = *parsed;
  base.pathAndQuery.clear();
  base.pathAndQuery.push_back('/');  // (not = "/": gcc 12 raises a false -Wrestrict on that)
  info->Channels.push_back(std::make_unique<ChannelStatistic>(std::move(base)));
  return m_channels.emplace(std::move(key), std::move(info)).first->second.get();
}

ChannelInfo* DnsCache::AddPendingChannel(std::string_view url) {
  auto parsed = Uri::Parse(url);
  if (!parsed) return TryAddChannel(url);
  std::string key = parsed->Key();
  auto& slot = m_channels[key];
  if (!slot) slot = std::make_unique<ChannelInfo>(key);
  slot->Channels.clear();
  return slot.get();
}

void DnsCache::Report(ResultCode rcode, const ReportCtx& report) {
  if (!report.Reporter) return;
  report.Reporter->UpdateScore(rcode, report);
  if (report.Channel && report.Channel->ConsecutiveFailure >= 3 && m_closer) m_closer(report.Channel->BaseUri);
}

}  // namespace NetLib
