/*
 * Turns config URLs, lookup answers and request results into a sorted set of endpoints, best
 * first. Endpoints come out of Acquire, which keeps them owned by the channel, and join the set
 * through LoadNewChannel. The set is sorted by score and index, so an endpoint is erased before
 * either value changes and inserted again afterwards. Endpoints that leave the set are flagged
 * with MarkDelete but stay allocated, and Acquire may use them again.
 */
#include "netlib/ChannelInfo.h"

#include <algorithm>

#include "platform/engine/Log.h"

namespace NetLib {

bool EndpointSet::Insert(ChannelStatistic* stat) {
  // The whole set is scanned because an equal endpoint can have another score and so stand
  // anywhere in the order.
  for (const ChannelStatistic* s : m_items) {
    if (s == stat || s->SameEndpoint(*stat)) return false;
  }
  auto at = std::lower_bound(m_items.begin(), m_items.end(), stat,
                             [](const ChannelStatistic* a, const ChannelStatistic* b) { return ChannelStatistic::Better(*a, *b); });
  m_items.insert(at, stat);
  return true;
}

bool EndpointSet::Erase(ChannelStatistic* stat) {
  // Found by pointer, not by order, so the result does not depend on the score or index.
  auto it = std::find(m_items.begin(), m_items.end(), stat);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  return true;
}

bool EndpointSet::Contains(const ChannelStatistic* stat) const {
  return std::find(m_items.begin(), m_items.end(), stat) != m_items.end();
}

std::string ChannelInfo::GetExcept() const {
  if (!ExceptMessage.empty()) return ExceptMessage;
  std::string last;
  bool any = false;
  for (const auto& [host, uris] : ConfigUris) {
    for (const auto& c : uris) {
      // One config URL without an error is enough to return empty, since its lookup may still
      // bring endpoints.
      if (!c->HasExcept) return {};
      last = c->Except;
      any = true;
    }
  }
  if (!any) return "Not implemented: the channel " + Key + " has no config URL";
  return last.empty() ? "Host lookup failed" : last;
}

void ChannelInfo::UpdateScore(ResultCode rcode, const ReportCtx& report) {
  ChannelStatistic* stat = report.Channel;
  if (!stat || stat->MarkDelete) return;
  // A finish time before the start counts as 0 ms; the unsigned subtraction would otherwise wrap
  // to a huge time.
  const uint64_t total = report.TimeFinished >= report.TimeStarted ? report.TimeFinished - report.TimeStarted : 0;
  // The endpoint leaves the set while its score changes, because Insert's binary search needs
  // sorted items. One that was not in the set is scored but not added.
  const bool inSet = Channels.Erase(stat);
  stat->UpdateScore(rcode, total);
  if (inSet) Channels.Insert(stat);
}

bool ChannelInfo::LoadConfigUri(std::unique_ptr<ConfigUri> owned) {
  ConfigUri& uri = *owned;
  ConfigUris[uri.BaseUri.host].push_back(std::move(owned));
  switch (uri.Mode) {
    case WorkingMode::Enhanced:
      // The host-name endpoint gives an Enhanced URL somewhere to send requests before its lookup
      // answers; IPv4 endpoints then start ahead of it, at 0.75 against 0.5.
      if (ChannelStatistic* s = MakeHostNameEndpoint(uri)) LoadNewChannel(s);
      return true;
    case WorkingMode::Standard:
      return true;
    case WorkingMode::Basic:
      if (ChannelStatistic* s = MakeHostNameEndpoint(uri)) LoadNewChannel(s);
      return false;
  }
  return false;
}

void ChannelInfo::LoadNewChannel(ChannelStatistic* stat) {
  stat->MarkDelete = false;
  if (!Channels.Insert(stat)) {
    stat->MarkDelete = true;  // the same place is reached through another config URL already
    return;
  }
  // Called after the insert, so the callback finds the endpoint already in Channels.
  if (OnNewEndpoint) OnNewEndpoint(*this, *stat);
}

ChannelStatistic* ChannelInfo::Acquire(ChannelStatistic fresh) {
  for (auto& e : m_endpoints) {
    // MarkDelete alone does not prove that an endpoint has left: UpdateIpAddress flags endpoints
    // while they are still in the set, hence the Contains test. Host must match too, as
    // SameEndpoint ignores it.
    if (e->MarkDelete && !Channels.Contains(e.get()) && e->SameEndpoint(fresh) && e->Host == fresh.Host) {
      *e = std::move(fresh);
      return e.get();
    }
  }
  if (m_endpoints.size() >= kMaxEndpoints) {
    engine::Log::Warningf("netlib: channel {} has made {} endpoints; {} ignored", Key, m_endpoints.size(),
                          fresh.BaseUri.BaseText());
    return nullptr;
  }
  m_endpoints.push_back(std::make_unique<ChannelStatistic>(std::move(fresh)));
  return m_endpoints.back().get();
}

ChannelStatistic* ChannelInfo::MakeHostNameEndpoint(const ConfigUri& uri) {
  Uri base = uri.BaseUri;
  base.pathAndQuery.assign(1, '/');
  ChannelStatistic s(std::move(base));
  s.Score = ChannelStatistic::kHostNameScore;
  // Puts the host name after every address of the same config URL on equal scores: URL 2 gives 2 *
  // 65536 + 65535 = 196607, while its addresses start at 131072.
  s.Index = uri.Index * 65536 + 0xFFFF;
  return Acquire(std::move(s));
}

ChannelStatistic* ChannelInfo::MakeAddressEndpoint(const ConfigUri& uri, const std::string& ip, int32_t i) {
  Uri base = uri.BaseUri;
  base.pathAndQuery.assign(1, '/');
  base.host = ip;
  ChannelStatistic s(std::move(base));
  s.Ip = ip;
  s.Host = uri.BaseUri.Authority();
  const bool v6 = ip.find(':') != std::string::npos;
  const bool v4 = !v6 && std::count(ip.begin(), ip.end(), '.') == 3;
  s.Score = v4 ? ChannelStatistic::kIpv4Score : v6 ? ChannelStatistic::kIpv6Score : 0.0;
  s.Index = i + uri.Index * 65536;
  return Acquire(std::move(s));
}

void ChannelInfo::UpdateIpAddress(ConfigUri& uri, const std::vector<std::string>& ips) {
  // Mark and sweep: all current addresses are flagged, those named in the answer are cleared
  // again, and the loop at the end takes the rest out of the set.
  for (ChannelStatistic* e : uri.Channels) e->MarkDelete = true;
  std::vector<ChannelStatistic*> kept;
  // The cap keeps the highest address offset at 65534, below the 0xFFFF used by the host-name
  // endpoint.
  const int32_t count = static_cast<int32_t>(std::min<size_t>(ips.size(), 65535));
  for (int32_t i = 0; i < count; ++i) {
    const std::string& ip = ips[static_cast<size_t>(i)];
    const int32_t index = i + uri.Index * 65536;
    ChannelStatistic* same = nullptr;
    for (ChannelStatistic* e : uri.Channels) {
      if (e->Ip && *e->Ip == ip) {
        same = e;
        break;
      }
    }
    if (same) {
      if (!same->MarkDelete) continue;  // the answer named it twice
      same->MarkDelete = false;
      // The position in the answer breaks ties between equal scores, so a moved address must be
      // sorted in again; its score and counters stay.
      if (same->Index != index) {
        const bool inSet = Channels.Erase(same);
        same->Index = index;
        if (inSet) Channels.Insert(same);
      }
      kept.push_back(same);
      continue;
    }
    ChannelStatistic* n = MakeAddressEndpoint(uri, ip, i);
    if (!n) continue;
    LoadNewChannel(n);
    // Still flagged when the set already held the same place, through another config URL or an
    // address repeated in this answer.
    if (!n->MarkDelete) kept.push_back(n);
  }
  for (ChannelStatistic* e : uri.Channels) {
    if (e->MarkDelete) Channels.Erase(e);
  }
  uri.Channels = std::move(kept);
}

void ChannelInfo::RefreshIpAddress(std::string_view host, const std::vector<std::string>& ips) {
  auto it = ConfigUris.find(host);
  if (it == ConfigUris.end()) return;
  for (auto& c : it->second) {
    if (c->Mode != WorkingMode::Basic) UpdateIpAddress(*c, ips);
  }
}

void ChannelInfo::MarkDemainExcept(std::string_view host, std::string_view error) {
  auto it = ConfigUris.find(host);
  if (it == ConfigUris.end()) return;
  for (auto& c : it->second) {
    c->Except.assign(error);
    c->HasExcept = true;
    // Only address endpoints are listed here. The host-name endpoint of a Basic or Enhanced URL
    // stays in the set and can still be used after a failed lookup.
    for (ChannelStatistic* e : c->Channels) {
      Channels.Erase(e);
      e->MarkDelete = true;
    }
    c->Channels.clear();
  }
}

int ChannelInfo::SearchBestIpAddress(ConfigUri& uri, std::vector<std::string>& ips) const {
  ips.clear();
  int best = -1;
  auto it = ConfigUris.find(uri.BaseUri.host);
  if (it == ConfigUris.end()) return best;
  for (const auto& c : it->second) {
    if (c->Mode == WorkingMode::Basic) continue;  // made no address endpoints of its own
    if (c->HasExcept) {
      // The error is copied to the asking channel's config URL, so that its GetExcept can report
      // it.
      uri.Except = c->Except;
      uri.HasExcept = true;
      return -2;
    }
    // An earlier URL may already have filled ips, so the caller must check for -2 before using the
    // list.
    if (c->Channels.empty()) return -2;
    const int s = uri.Similarity(*c);
    // Starting from -1 lets a similarity of 0 count as a match; on a tie the earlier URL wins.
    if (s > best) {
      // Sorted as a copy, because the config URL keeps its own list in answer order.
      std::vector<ChannelStatistic*> order = c->Channels;
      std::sort(order.begin(), order.end(),
                [](const ChannelStatistic* a, const ChannelStatistic* b) { return ChannelStatistic::Better(*a, *b); });
      ips.clear();
      for (const ChannelStatistic* e : order) ips.push_back(*e->Ip);
      best = s;
    }
  }
  return best;
}

ConfigUri* ChannelInfo::FindConfigUri(std::string_view host, int32_t index) const {
  auto it = ConfigUris.find(host);
  if (it == ConfigUris.end()) return nullptr;
  for (const auto& c : it->second) {
    // Index numbers the URLs across the whole channel, so it is not a position within this host's
    // list.
    if (c->Index == index) return c.get();
  }
  return nullptr;
}

}  // namespace NetLib
