// The network client's UDP side: channels per endpoint, sending request records, matching
// answers by message id, unsolicited datagrams, retries and reconnection (network thread).
#include "netlib/NetworkClient.h"
#include "netlib/UdpChannel.h"
#include "netlib/UdpRecords.h"
#include "netlib/UdpRequest.h"
#include "platform/engine/Log.h"

namespace NetLib {

using Brindle::List::SlistLinker;

namespace {
bool RetryableUdp(ResultCode rc) {
  return rc == ResultCode::Timeout || rc == ResultCode::Unavailable || rc == ResultCode::Except || rc == ResultCode::Unknown;
}
}  // namespace

void NetworkClient::RegisterUdpHandlers() {
  const Handler defer = [this](NetworkThreadKey k, SlistLinker* m) { Defer(k, m); };
  const Handler flush = On<UdpRequestCtx>([this](NetworkThreadKey, UdpRequestCtx* r) {
    AnswerUdpRequest(r, ResultCode::Abort, "Flushing UdpRequest");
  });
  RegisterHandlers<UdpRequestCtx>({
      .run = On<UdpRequestCtx>([this](NetworkThreadKey, UdpRequestCtx* r) { SendUdpRequest(r); }),
      .reset = defer,
      .flush = flush,
      .clear = flush,
  });
  // Unlike HTTP, a UDP request that ends during a reset is handled as in run mode and may be sent
  // again at once. Flush and clear allow no retry.
  const Handler finish = On<UdpRequest>([this](NetworkThreadKey, UdpRequest* r) { FinishUdpRequest(r, true); });
  const Handler close = On<UdpRequest>([this](NetworkThreadKey, UdpRequest* r) { FinishUdpRequest(r, false); });
  RegisterHandlers<UdpRequest>({.run = finish, .reset = finish, .flush = close, .clear = close});
  const Handler match = On<UdpPackage>([this](NetworkThreadKey, UdpPackage* p) { MatchUdpResponse(p); });
  RegisterHandlers<UdpPackage>({.run = match, .reset = match, .flush = match,
                                .clear = On<UdpPackage>([](NetworkThreadKey, UdpPackage* p) { delete p; })});
  const Handler check = On<UdpChannel>([this](NetworkThreadKey, UdpChannel* c) {
    // The channel itself is the queued message. UdpChannelsCheck frees a closed channel only after
    // this flag is set, since freeing it earlier would leave a dangling entry in the message
    // queue.
    c->PostHandled.store(true, std::memory_order_release);
    CheckUdpChannel(c);
  });
  RegisterHandlers<UdpChannel>({.run = check, .reset = check, .flush = check,
                                .clear = On<UdpChannel>([](NetworkThreadKey, UdpChannel* c) {
                                  c->PostHandled.store(true, std::memory_order_release);
                                })});
  const Handler release = On<UdpResponseCtx>([this](NetworkThreadKey, UdpResponseCtx* r) { ReleaseUdpResponseCtx(r); });
  RegisterHandlers<UdpResponseCtx>({.run = release, .reset = release, .flush = release, .clear = release});
}

UdpResponseCtx* NetworkClient::CreateUdpResponseCtx() {
  if (!m_udpResponsePool.IsEmpty()) return static_cast<UdpResponseCtx*>(m_udpResponsePool.PopHead());
  m_udpResponseRecords.push_back(std::make_unique<UdpResponseCtx>(*this));
  return m_udpResponseRecords.back().get();
}

void NetworkClient::ReleaseUdpResponseCtx(UdpResponseCtx* resp) {
  resp->ClearForPool();
  m_udpResponsePool.PushTail(resp);
}

// A response without a request context carries an unsolicited datagram and goes straight to the
// queue. For the rest the flight ends first, and answers to id 0 go back to the pool undelivered.
void NetworkClient::NotifyUdpResponse(UdpResponseCtx* resp) {
  if (resp->ReqCtx) {
    const uint64_t id = resp->ReqCtx->MessageId;
    resp->ReqCtx->EndFlight();
    if (id == 0) {
      ReleaseUdpResponseCtx(resp);
      return;
    }
  }
  resp->MarkDelivered();
  m_udpResponses.ChainQueue(resp);
}

// Answers a request that never got a UdpRequest, or no longer needs one. The record is written
// before the notification because the context may be reused afterwards.
void NetworkClient::AnswerUdpRequest(UdpRequestCtx* reqCtx, ResultCode rcode, std::string_view msg) {
  UdpResponseCtx* resp = CreateUdpResponseCtx();
  resp->Rcode = rcode;
  resp->ErrorMsg.assign(msg);
  resp->Channel = reqCtx->Url;
  resp->ReqCtx = reqCtx;
  RecordShort(rcode, msg, reqCtx->MessageId, reqCtx->Url, "");
  NotifyUdpResponse(resp);
}

// Returns a channel only if it is connected to the wanted endpoint. Null means "not now": a
// connection or a change of endpoint may have been started, and the caller has to ask again later.
UdpChannel* NetworkClient::CreateUdpChannel(const std::string& url, ChannelInfo* info, ChannelStatistic* best) {
  auto it = m_udpChannels.find(info->Key);
  if (it == m_udpChannels.end() || it->second->GetState() == UdpChannel::StateClosed) {
    // A closed channel is set aside rather than destroyed, because its own messages may still be
    // on their way; UdpChannelsCheck removes it later.
    if (it != m_udpChannels.end()) m_closedUdpChannels.push_back(std::move(it->second));
    if (RunningState() != RunningStateStartup || m_handleMode == HandleModeClear) return nullptr;
    auto channel = std::make_unique<UdpChannel>(*this, url, info, best);
    UdpChannel* raw = channel.get();
    m_udpChannels[info->Key] = std::move(channel);
    raw->Connect();
    // Connecting has only begun, so even a new channel is not handed out yet.
    return nullptr;
  }
  UdpChannel* channel = it->second.get();
  if (channel->GetState() != UdpChannel::StateConnected) return nullptr;
  ChannelStatistic* current = channel->Channel.load(std::memory_order_acquire);
  // A different statistic object for the same endpoint is no reason to switch; only a real change
  // of address is.
  if (current == best || current->SameEndpoint(*best)) return channel;
  channel->ChangeServerEp(best, GetTickCount());
  return nullptr;
}

// Like SendHttpRequest, but it needs a connected channel as well as an endpoint, and it waits
// through Defer for either of them.
void NetworkClient::SendUdpRequest(UdpRequestCtx* reqCtx) {
  if (reqCtx->AbortMarked) {
    AnswerUdpRequest(reqCtx, ResultCode::Abort, "Aborted");
    return;
  }
  ChannelInfo* info = m_dnsCacher.TryAddChannel(reqCtx->Url);
  ChannelStatistic* best = info->GetBestChannel();
  UdpChannel* channel = best ? CreateUdpChannel(info->Key, info, best) : nullptr;
  if (channel) {
    UdpRequest* req;
    if (!m_udpRequestPool.IsEmpty()) {
      req = static_cast<UdpRequest*>(m_udpRequestPool.PopHead());
    } else {
      m_udpRequests.push_back(std::make_unique<UdpRequest>(*this));
      req = m_udpRequests.back().get();
    }
    // Uses the statistic the channel is on, not best: CreateUdpChannel also accepts another object
    // for the same endpoint, and the result must be booked where the channel looks.
    req->Init(channel, reqCtx, CreateUdpResponseCtx(), info, channel->Channel.load(std::memory_order_acquire));
    // The error text counts only without an endpoint. If there is one and the channel is still
    // connecting, the request waits.
    SendRequest(Key(), req);
  } else if (!best && !info->GetExcept().empty()) {
    AnswerUdpRequest(reqCtx, ResultCode::Except, info->GetExcept());
  } else if (reqCtx->MaxRetry < -7) {
    AnswerUdpRequest(reqCtx, ResultCode::Unavailable, "Network is not available");
  } else {
    // No endpoint yet, or the channel is still connecting: try again at the next check.
    --reqCtx->MaxRetry;
    Defer(Key(), reqCtx);
  }
}

// Ends a UDP request: books the result, closes the channel after repeated failures, returns the
// request to the pool, then retries or delivers. The pointers are read first because the request
// is given back halfway through.
void NetworkClient::FinishUdpRequest(UdpRequest* req, bool mayRetry) {
  UdpRequestCtx* reqCtx = req->ReqCtx();
  UdpResponseCtx* resp = req->RespCtx;
  ChannelStatistic* stat = req->Report.Channel;
  // Only requests that carry a UserCtx count for or against the endpoint.
  if (reqCtx->UserCtx) {
    m_dnsCacher.Report(resp->Rcode, req->Report, false);
    // Looked at after the report, so the result just booked is included: failures one and two in a
    // row leave the channel open, the third closes it.
    if (stat && stat->ConsecutiveFailure >= 3) {
      auto it = m_udpChannels.find(req->Report.Reporter->Key);
      // The channel may have moved to another endpoint since this request was sent; failures of
      // the old one must not close it.
      if (it != m_udpChannels.end() && it->second->Channel.load() == stat) it->second->Close();
    }
  }
  Record(resp->Rcode, resp->ErrorMsg, reqCtx->MessageId, req->Report);
  resp->Times = req->Report.Times();
  ReleaseRequest(req, m_udpRequestPool);
  if (mayRetry && RetryableUdp(resp->Rcode) && reqCtx->MaxRetry > 0 && !reqCtx->AbortMarked) {
    --reqCtx->MaxRetry;
    ReleaseUdpResponseCtx(resp);
    SendUdpRequest(reqCtx);
    return;
  }
  NotifyUdpResponse(resp);
}

// Hands a datagram to the running request with its message id. If there is none, or that request
// does not accept it, the datagram is delivered as unsolicited.
void NetworkClient::MatchUdpResponse(UdpPackage* pkgRaw) {
  std::unique_ptr<UdpPackage> pkg(pkgRaw);
  const uint64_t id = pkg->Datagrams ? m_parseMessageId(*pkg->Datagrams) : 0;
  if (id != 0) {
    // HTTP and UDP requests are looked up by the same call, so the cast makes sure that an HTTP
    // request with this id is not taken for the receiver.
    if (auto* req = dynamic_cast<UdpRequest*>(GetRunningRequest(Key(), id))) {
      // Read before the datagrams are moved into the request; afterwards the pointer here can no
      // longer be used.
      const int64_t bytes = pkg->Datagrams->Bytes;
      if (req->FinishRequest(ResultCode::Succeeded, pkg->Channel, "", std::move(pkg->Datagrams))) {
        req->Report.DownloadBytes = bytes;
        return;
      }
    }
  }
  // Null if the package came without datagrams, or if the attempt above has moved them out; there
  // is nothing left to deliver.
  if (!pkg->Datagrams) return;
  UdpResponseCtx* resp = CreateUdpResponseCtx();
  resp->Rcode = ResultCode::Succeeded;
  resp->Datagrams = std::move(pkg->Datagrams);
  resp->Channel = pkg->Channel;
  NotifyUdpResponse(resp);
}

void NetworkClient::CheckUdpChannel(UdpChannel* channel) {
  if (m_handleMode == HandleModeClear || RunningState() != RunningStateStartup) return;
  // The result is ignored: the call is made for its effect, which is to replace a closed channel
  // or to move an open one to the best endpoint.
  if (ChannelStatistic* best = channel->Reporter->GetBestChannel()) CreateUdpChannel(channel->Url, channel->Reporter, best);
}

void NetworkClient::UdpChannelsCheck() {
  const uint64_t now = GetTickCount();
  // CheckUdpChannel can change the map, so the loop runs over a copy of the pointers. A channel
  // replaced meanwhile lives on among the closed ones, which are cleared out only after the loop.
  std::vector<UdpChannel*> current;
  for (auto& [key, channel] : m_udpChannels) current.push_back(channel.get());
  for (UdpChannel* c : current) {
    if (!c->CheckIdle(now)) CheckUdpChannel(c);
  }
  // Closed channels go once their chain has ended and their close message was handled.
  std::erase_if(m_closedUdpChannels, [](const std::unique_ptr<UdpChannel>& c) {
    return c->Finished() && c->PostHandled.load(std::memory_order_acquire);
  });
}

void NetworkClient::CloseUdpChannels() {
  for (auto& [key, channel] : m_udpChannels) channel->Close();
}

}  // namespace NetLib
