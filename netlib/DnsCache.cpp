#include "netlib/DnsCache.h"

#include <arpa/inet.h>

#include "platform/engine/Log.h"

namespace NetLib {

namespace {
constexpr size_t kMaxInvalidChannels = 64;
}

bool IsIpAddress(std::string_view host) {
  if (host.empty() || host.size() > 63) return false;
  std::string text(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

ChannelInfo* DnsCache::FindChannel(std::string_view key) const {
  auto it = m_channels.find(key);
  return it == m_channels.end() ? nullptr : it->second.get();
}

ChannelInfo* DnsCache::TryAddChannel(std::string_view url, const std::vector<std::string>& configUrls,
                                     const std::vector<WorkingMode>& modes) {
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
  auto owned = std::make_unique<ChannelInfo>(key);
  ChannelInfo* info = owned.get();
  m_channels.emplace(key, std::move(owned));
  info->OnNewEndpoint = m_onNewEndpoint;
  info->NoneConfig = configUrls.empty();
  std::vector<std::string> list = configUrls.empty() ? std::vector<std::string>{key} : configUrls;
  std::vector<WorkingMode> listModes = modes;
  if (configUrls.empty()) listModes = {WorkingMode::Basic};
  int32_t index = 0;
  for (size_t i = 0; i < list.size() && i < ChannelInfo::kMaxConfigUris; ++i) {
    std::string why;
    auto base = Uri::Parse(list[i], &why);
    if (!base) {
      engine::Log::Warningf("netlib: config URL {} of {} skipped: {}", i, key, why);
      continue;
    }
    const WorkingMode mode = i < listModes.size() ? listModes[i] : WorkingMode::Standard;
    auto uri = std::make_unique<ConfigUri>(std::move(*base), index++, mode);
    ConfigUri& ref = *uri;
    if (info->LoadConfigUri(std::move(uri)) && IsIpAddress(ref.BaseUri.host)) {
      // An address needs no lookup: its one endpoint is known at once.
      info->UpdateIpAddress(ref, {ref.BaseUri.host});
    }
  }
  if (index == 0 && !configUrls.empty()) info->ExceptMessage = "No usable config URL for " + key;
  return info;
}

ChannelInfo* DnsCache::AddPendingChannel(std::string_view url) {
  auto parsed = Uri::Parse(url);
  if (!parsed) return TryAddChannel(url);
  std::string key = parsed->Key();
  auto& slot = m_channels[key];
  if (!slot) slot = std::make_unique<ChannelInfo>(key);
  // One config URL whose lookup has not answered: no endpoint and no error yet.
  if (slot->ConfigUris.empty()) {
    Uri base = *parsed;
    base.pathAndQuery.assign(1, '/');
    slot->LoadConfigUri(std::make_unique<ConfigUri>(std::move(base), 0, WorkingMode::Standard));
  }
  for (ChannelStatistic* s : std::vector<ChannelStatistic*>(slot->Channels.begin(), slot->Channels.end())) {
    slot->Channels.Erase(s);
    s->MarkDelete = true;
  }
  return slot.get();
}

void DnsCache::Report(ResultCode rcode, const ReportCtx& report) {
  if (!report.Reporter) return;
  report.Reporter->UpdateScore(rcode, report);
  if (report.Channel && report.Channel->ConsecutiveFailure >= 3 && m_closer) m_closer(report.Channel->BaseUri);
}

}  // namespace NetLib
