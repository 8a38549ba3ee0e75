// The network client's host lookups, pings and records (network thread, except where noted).
#include <random>

#include "netlib/DemainInfo.h"
#include "netlib/detail/HttpRequest.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "netlib/RecordJson.h"
#include "platform/engine/Log.h"

namespace NetLib {

using Brindle::List::SlistLinker;

namespace {
// Ping compares this limit with the number of slots ever made, and a slot is made only when every
// existing one is queued or in flight. The limit therefore also bounds the pings waiting or
// running at one time.
constexpr size_t kMaxQueuedPings = 1024;
constexpr uint32_t kPingTimeoutMs = 8000;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}
}  // namespace

// Lookup results are handled alike in the run, reset and flush modes; in clear mode they are
// ignored, so nothing pending is set going again while the client winds down.
void NetworkClient::RegisterDomainHandlers() {
  // A finished lookup: its channels learn the answer; requests that waited for an endpoint go at
  // once instead of at the next one-second check.
  const Handler refreshed = On<DemainInfo>([this](NetworkThreadKey k, DemainInfo* d) {
    if (m_dnsCacher.Refreshed(d)) PendingMessagesCheck(k);
  });
  RegisterHandlers<DemainInfo>({.run = refreshed, .reset = refreshed, .flush = refreshed, .clear = Ignore()});
  m_dnsCacher.SetNewEndpointHook([this](ChannelInfo& info, ChannelStatistic& stat) {
    // Url j belongs to method j: SetPingUrl appends to both lists together, and the shared index
    // relies on that.
    for (size_t j = 0; j < info.PingUrls.size(); ++j) Ping(info.PingUrls[j], info.PingMethods[j], &info, &stat, true);
  });
}

// For a url that starts with "udp" the caller's modes are dropped and an empty list is passed on.
ChannelInfo* NetworkClient::LoadUriConfig(std::string_view url, const std::vector<std::string>& configs,
                                          const std::vector<WorkingMode>& modes) {
  if (StartsWithNoCase(url, "udp")) return m_dnsCacher.TryAddChannel(url, configs, {});
  return m_dnsCacher.TryAddChannel(url, configs, modes);
}

// The url and method are stored on the channel as well as used at once: the hook for new endpoints
// and the periodic PingCheck read them later. Setting the same url twice stores it twice.
void NetworkClient::SetPingUrl(std::string_view url, std::string_view method) {
  if (StartsWithNoCase(url, "udp://")) return;
  ChannelInfo* info = m_dnsCacher.TryAddChannel(url);
  info->PingUrls.emplace_back(url);
  info->PingMethods.emplace_back(method);
  // Walks a copy of the endpoint list, so the loop does not depend on the channel's own list
  // staying unchanged while pings are started.
  for (ChannelStatistic* stat : std::vector<ChannelStatistic*>(info->Channels.begin(), info->Channels.end())) {
    Ping(url, method, info, stat, true);
  }
}

// Fills a slot and picks one of three ways out: the startup list when called off the network
// thread, an immediate send in run mode, or the queue that PingRequestCheck empties one by one.
// With toSend false the ping goes to that queue in any case.
void NetworkClient::Ping(std::string_view url, std::string_view method, ChannelInfo* channel, ChannelStatistic* stat,
                         bool toSend) {
  PingSlot* slot = nullptr;
  for (auto& s : m_pingSlots) {
    // Both tests are needed: queued covers the time a slot sits in a list, InFlight the time from
    // BeginFlight until the answer. Reusing a slot in either state would overwrite a ping that
    // still counts on it.
    if (!s->queued && !s->ctx->InFlight()) {
      slot = s.get();
      break;
    }
  }
  if (slot == nullptr) {
    if (m_pingSlots.size() >= kMaxQueuedPings) {
      engine::Log::Warning("netlib: too many pings pending; one dropped");
      return;
    }
    m_pingSlots.push_back(std::make_unique<PingSlot>());
    slot = m_pingSlots.back().get();
    slot->ctx = std::make_unique<HttpRequestCtx>();
  }
  HttpRequestCtx& ctx = *slot->ctx;
  ctx.ResetForReuse();
  // Id 0 means nobody collects the answer: unless a waiter is registered for it,
  // NotifyHttpResponse puts the response straight back into the pool. Record also treats id 0
  // specially and keeps its successes.
  ctx.MessageId = 0;
  ctx.Url.assign(url);
  ctx.Method.assign(method);
  ctx.TimeoutMs = kPingTimeoutMs;
  // No second try: a failed ping is reported against the endpoint it was meant for, whereas a
  // retry would pick the best channel again.
  ctx.MaxRetry = 0;
  slot->channel = channel;
  slot->stat = stat;
  slot->queued = true;
  if (toSend && !OnNetworkThread()) {
    // Configuration, before the thread runs: sent as soon as it does.
    m_startupPings.push_back(slot);
    return;
  }
  if (toSend && m_handleMode == HandleModeRun && RunningState() == RunningStateStartup) {
    // Cleared just before BeginFlight, which from then on marks the slot as taken.
    slot->queued = false;
    if (ctx.BeginFlight()) SendRequest(Key(), CreateHttpRequest(&ctx, channel, stat));
    return;
  }
  m_pingRequests.push_back(slot);
}

void NetworkClient::SendStartupPings() {
  std::deque<PingSlot*> pings;
  // The list is swapped out first, so the loop works on a fixed set and the member is left empty.
  // Unlike PingRequestCheck this sends the whole set in one go.
  pings.swap(m_startupPings);
  for (PingSlot* slot : pings) {
    slot->queued = false;
    if (slot->stat->MarkDelete) continue;
    if (slot->ctx->BeginFlight()) SendRequest(Key(), CreateHttpRequest(slot->ctx.get(), slot->channel, slot->stat));
  }
}

// Queues one ping for each endpoint of each channel that has ping urls, with a url drawn at random
// per endpoint. Nothing is sent here; PingRequestCheck paces the sending.
void NetworkClient::PingCheck() {
  std::minstd_rand random(static_cast<uint32_t>(GetTickCount()));
  for (const auto& [key, info] : m_dnsCacher.Channels()) {
    if (info->PingUrls.empty()) continue;
    std::vector<ChannelStatistic*> worstFirst(info->Channels.begin(), info->Channels.end());
    // Walks the copy from its end, so the endpoint the channel lists last is queued first.
    for (auto it = worstFirst.rbegin(); it != worstFirst.rend(); ++it) {
      // The check for an empty list above keeps this from dividing by zero. With three urls the
      // index is 0, 1 or 2, and it picks the matching method too.
      const size_t j = random() % info->PingUrls.size();
      Ping(info->PingUrls[j], info->PingMethods[j], info.get(), *it, false);
    }
  }
}

void NetworkClient::PingRequestCheck() {
  if (m_handleMode != HandleModeRun) return;
  // Loops only to skip slots whose endpoint is gone; the first live slot ends the check. With a
  // queue of gone, gone, live, live, one call removes three and leaves the last for the next
  // check.
  while (!m_pingRequests.empty()) {
    PingSlot* slot = m_pingRequests.front();
    m_pingRequests.pop_front();
    slot->queued = false;
    if (slot->stat->MarkDelete) continue;  // its endpoint left the channel meanwhile
    if (slot->ctx->BeginFlight()) SendRequest(Key(), CreateHttpRequest(slot->ctx.get(), slot->channel, slot->stat));
    return;  // one ping per check: no bursts
  }
}

// A later call keeps the queues and what they hold, and changes only whether successes are
// recorded.
void NetworkClient::EnableRecords(bool isAll) {
  if (!m_records) {
    m_records = std::make_unique<RecordQueue>(m_options.recordCap);
    m_channelRecords = std::make_unique<RecordQueue>(m_options.recordCap);
  }
  m_recordAll = isAll;
  // The flag is set last with release order, and readers load it with acquire, so whoever sees it
  // set also sees the queues made above.
  m_recordsOn.store(true, std::memory_order_release);
}

void NetworkClient::Record(ResultCode rcode, std::string_view error, uint64_t msgId, const ReportCtx& report) {
  if (!m_recordsOn.load(std::memory_order_acquire)) return;
  // Unless all records are wanted, successes of ordinary requests are left out; failures and
  // anything with id 0, such as pings, are kept.
  if (rcode == ResultCode::Succeeded && !m_recordAll && msgId != 0) return;
  RequestRecordFields f;
  const std::string url = report.GetRealUri();
  f.key = report.Reporter ? std::string_view(report.Reporter->Key) : std::string_view();
  f.url = url;
  f.host = report.GetHost();
  f.rcode = rcode;
  f.error = error;
  f.messageId = msgId;
  f.uploadBytes = report.UploadBytes;
  f.downloadBytes = report.DownloadBytes;
  // A finish time before the start gives 0 instead of a nonsense duration: 5000 to 5120 gives 120,
  // while start 5000 with finish 0 gives 0.
  f.responseTime = report.TimeFinished >= report.TimeStarted ? report.TimeFinished - report.TimeStarted : 0;
  f.processTime = report.TimeProcessed;
  m_records->Push(RequestRecordJson(f));
}

// For requests answered without an HTTP or UDP request of their own, so there is no report to take
// times or byte counts from.
void NetworkClient::RecordShort(ResultCode rcode, std::string_view error, uint64_t msgId, std::string_view url,
                                std::string_view key) {
  if (!m_recordsOn.load(std::memory_order_acquire)) return;
  RequestRecordFields f;
  f.key = key;
  f.url = url;
  f.rcode = rcode;
  f.error = error;
  f.messageId = msgId;
  m_records->Push(RequestRecordJson(f));
}

void NetworkClient::ChannelStatusCheck() {
  if (!m_recordsOn.load(std::memory_order_acquire)) return;
  for (const auto& [key, info] : m_dnsCacher.Channels()) {
    for (ChannelStatistic* stat : info->Channels) {
      if (stat->PendingCount == 0) continue;
      m_channelRecords->Push(ChannelRecordJson(*stat));
      // Cleared after the push, so an endpoint shows up again only once its count has moved since
      // this check.
      stat->PendingCount = 0;
    }
  }
}

std::optional<std::vector<std::string>> NetworkClient::GetRecords() {
  // An empty optional says that recording is off; an empty list says that it is on with nothing
  // collected.
  if (!m_recordsOn.load(std::memory_order_acquire)) return std::nullopt;
  return m_records->TakeAll();
}

std::optional<std::vector<std::string>> NetworkClient::GetChannelRecords() {
  if (!m_recordsOn.load(std::memory_order_acquire)) return std::nullopt;
  return m_channelRecords->TakeAll();
}

uint64_t NetworkClient::RecordsDropped() const {
  if (!m_recordsOn.load(std::memory_order_acquire)) return 0;
  return m_records->Dropped() + m_channelRecords->Dropped();
}

}  // namespace NetLib
