/*
 * Keeps the channels by key and the lookup records by host, and carries results between them.
 * TryAddChannel builds a channel from its config URLs, and StartLookup connects each host to a new
 * or shared record. When a lookup posts its record, Refreshed passes the addresses or the error to
 * every channel named in its Keys, and RetryCheck starts failed lookups again once their delay is
 * over. Records refer to channels by key, so each use looks the channel up and skips a missing
 * one.
 */
#include "netlib/DnsCache.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/engine/Log.h"

namespace NetLib {

namespace {
constexpr size_t kMaxInvalidChannels = 64;
}

bool IsIpAddress(std::string_view host) {
  if (host.empty() || host.size() > 63) return false;
  // inet_pton needs a terminated string, which a string_view does not promise.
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
    // A URL that does not parse has no key, so its channel is stored under the raw text. It has no
    // endpoints, and ExceptMessage holds the parse error.
    if (auto it = m_invalid.find(url); it != m_invalid.end()) return it->second.get();
    if (m_invalid.size() >= kMaxInvalidChannels) m_invalid.erase(m_invalid.begin());
    auto info = std::make_unique<ChannelInfo>(std::string(url));
    info->ExceptMessage = error;
    return m_invalid.emplace(std::string(url), std::move(info)).first->second.get();
  }
  std::string key = parsed->Key();
  // An existing channel is returned as it is; the config URLs and modes passed in are ignored.
  if (auto it = m_channels.find(key); it != m_channels.end()) return it->second.get();
  auto owned = std::make_unique<ChannelInfo>(key);
  ChannelInfo* info = owned.get();
  m_channels.emplace(key, std::move(owned));
  // Must be set before the loop below, since LoadConfigUri can add an endpoint at once and would
  // otherwise announce it to nobody.
  info->OnNewEndpoint = m_onNewEndpoint;
  info->NoneConfig = configUrls.empty();
  // With no config URLs, the channel's own key serves as its single one.
  std::vector<std::string> list = configUrls.empty() ? std::vector<std::string>{key} : configUrls;
  std::vector<WorkingMode> listModes = modes;
  // Without a lookup service of our own an unconfigured URL is reached by its host name.
  if (configUrls.empty() && !m_resolver) listModes = {WorkingMode::Basic};
  // Counts usable URLs only, while modes go by list position: if entry 0 is skipped, entry 1 gets
  // index 0 but keeps mode 1.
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
    // False means Basic mode, which works by host name and needs no lookup here.
    if (!info->LoadConfigUri(std::move(uri))) continue;
    if (IsIpAddress(ref.BaseUri.host)) {
      // An address needs no lookup: its one endpoint is known at once.
      info->UpdateIpAddress(ref, {ref.BaseUri.host});
    } else {
      StartLookup(*info, ref);
    }
  }
  if (index == 0 && !configUrls.empty()) info->ExceptMessage = "No usable config URL for " + key;
  return info;
}

DnsCache::~DnsCache() {
  // Lookups in flight are cancelled before the channels they would tell go away.
  m_demains.clear();
}

DemainInfo* DnsCache::FindDemain(std::string_view host) const {
  auto it = m_demains.find(host);
  return it == m_demains.end() ? nullptr : it->second.get();
}

void DnsCache::StartLookup(ChannelInfo& info, ConfigUri& uri) {
  const std::string& host = uri.BaseUri.host;
  if (DemainInfo* record = FindDemain(host)) {
    // Another channel uses this host already: take its best-matching addresses now, or join its
    // pending (or failed) lookup, whose next answer reaches every key.
    int best = -1;
    std::vector<std::string> bestIps;
    for (const std::string& k : record->Keys) {
      ChannelInfo* other = FindChannel(k);
      // This channel must be skipped: it already holds uri with an empty address list, which
      // SearchBestIpAddress would take for a pending lookup.
      if (other == nullptr || other == &info) continue;
      std::vector<std::string> ips;
      const int s = other->SearchBestIpAddress(uri, ips);
      // A pending or failed lookup outweighs any match found so far; best stays negative and uri
      // waits for the next answer.
      if (s == -2) {
        best = -2;
        break;
      }
      if (s > best) {
        best = s;
        bestIps = std::move(ips);
      }
    }
    // Two config URLs on the same host add the key once, so each answer reaches the channel once.
    if (std::find(record->Keys.begin(), record->Keys.end(), info.Key) == record->Keys.end()) record->Keys.push_back(info.Key);
    if (best >= 0) info.UpdateIpAddress(uri, bestIps);
    return;
  }
  auto owned = std::make_unique<DemainInfo>(host, m_resolver, m_post);
  DemainInfo* record = owned.get();
  record->Keys.push_back(info.Key);
  m_demains.emplace(host, std::move(owned));
  // Comes last because an address or a missing resolver finishes inside this call and a real
  // lookup on another thread; the record must already be stored with its key.
  record->Refresh();
}

void DnsCache::RefreshDemains() {
  for (auto& [host, record] : m_demains) record->Refresh();
}

bool DnsCache::Refreshed(DemainInfo* record) {
  // Lets the next Refresh start. That must not happen before the work below is done, as a new
  // lookup rewrites Ips and Error.
  record->State.store(DemainInfo::StateBeforeFresh, std::memory_order_release);
  bool gained = false;
  if (record->Error.empty() && record->Ips) {
    record->ClearRetry();
    for (const std::string& k : record->Keys) {
      ChannelInfo* info = FindChannel(k);
      if (info == nullptr) continue;
      const size_t before = info->Channels.size();
      info->RefreshIpAddress(record->Host, *record->Ips);
      // Compares set sizes, so growth from 2 to 3 endpoints counts as a gain, but one address
      // replaced by another does not.
      gained = gained || info->Channels.size() > before || (before == 0 && !info->Channels.empty());
    }
    return gained;
  }
  for (const std::string& k : record->Keys) {
    if (ChannelInfo* info = FindChannel(k)) info->MarkDemainExcept(record->Host, record->Error);
  }
  // Without a clock function the retry time is counted from tick 0.
  record->ScheduleRetry(m_now ? m_now() : 0);
  engine::Log::Warningf("netlib: {}; next lookup in {} ms", record->Error, record->RetryDelayMs);
  return false;
}

void DnsCache::RetryCheck(uint64_t now) {
  for (auto& [host, record] : m_demains) {
    // A delay of 0 means no failure is outstanding. Parking the tick relies on DemainInfo dropping
    // its addresses on failure, so that even an unchanged answer is posted and ends the wait.
    if (record->RetryDelayMs != 0 && now >= record->RetryAtTick) {
      record->RetryAtTick = UINT64_MAX;  // until the answer reschedules or clears it
      record->Refresh();
    }
  }
}

ChannelInfo* DnsCache::AddPendingChannel(std::string_view url) {
  auto parsed = Uri::Parse(url);
  if (!parsed) return TryAddChannel(url);
  std::string key = parsed->Key();
  auto& slot = m_channels[key];
  // Such a channel gets no OnNewEndpoint callback here, unlike one made by TryAddChannel.
  if (!slot) slot = std::make_unique<ChannelInfo>(key);
  // One config URL whose lookup has not answered: no endpoint and no error yet.
  if (slot->ConfigUris.empty()) {
    Uri base = *parsed;
    base.pathAndQuery.assign(1, '/');
    // Standard mode creates no host-name endpoint, and the returned request for a lookup is not
    // followed, so the channel stays pending.
    slot->LoadConfigUri(std::make_unique<ConfigUri>(std::move(base), 0, WorkingMode::Standard));
  }
  // Loops over a copy, because Erase changes the set being walked.
  for (ChannelStatistic* s : std::vector<ChannelStatistic*>(slot->Channels.begin(), slot->Channels.end())) {
    slot->Channels.Erase(s);
    s->MarkDelete = true;
  }
  return slot.get();
}

void DnsCache::Report(ResultCode rcode, const ReportCtx& report, bool closeConnections) {
  if (!report.Reporter) return;
  // Scoring comes first because it raises ConsecutiveFailure: the third failure in a row already
  // meets the limit below.
  report.Reporter->UpdateScore(rcode, report);
  if (closeConnections && report.Channel && report.Channel->ConsecutiveFailure >= 3 && m_closer) m_closer(report.Channel->BaseUri);
}

}  // namespace NetLib
