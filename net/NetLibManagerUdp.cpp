// The manager's UDP side: pooled request records for scripts and the per-frame delivery of UDP
// answers and unsolicited datagrams to script callbacks (main thread only).
#include "net/NetLibManager.h"
#include "platform/engine/Log.h"

namespace net {

using NetLib::UdpRequestCtx;
using NetLib::UdpResponseCtx;

UdpRequestCtx* NetLibManager::CreateUdpRequest(uint64_t messageId, std::string_view url, uint32_t timeoutMs) {
  UdpRequestCtx* req;
  if (!m_udpRequestPool.IsEmpty()) {
    req = static_cast<UdpRequestCtx*>(m_udpRequestPool.PopHead());
    // Cuts the link to the remaining idle records before the record leaves the pool.
    req->Next = nullptr;
  } else {
    auto owned = std::make_shared<UdpRequestCtx>();
    req = owned.get();
    m_udpRequests.emplace(req, std::move(owned));
  }
  // These three fields are set on every use; whatever else a request carries has to be cleared by
  // ReleaseUdpRequest.
  req->MessageId = messageId;
  req->Url.assign(url);
  req->TimeoutMs = timeoutMs;
  return req;
}

UdpRequestCtx* NetLibManager::CreateUdpRequest(std::string_view url, uint32_t timeoutMs) {
  return CreateUdpRequest(GenerateMessageId(), url, timeoutMs);
}

std::shared_ptr<UdpRequestCtx> NetLibManager::Owner(const UdpRequestCtx* reqCtx) const {
  auto it = m_udpRequests.find(reqCtx);
  return it == m_udpRequests.end() ? nullptr : it->second;
}

void NetLibManager::ReleaseUdpRequest(UdpRequestCtx* reqCtx) {
  if (reqCtx == nullptr || m_udpRequests.count(reqCtx) == 0) {
    engine::Log::Error("NetLibManager.ReleaseUdpRequest: not a UDP request record of this manager");
    return;
  }
  if (reqCtx->InFlight()) {
    engine::Log::Errorf("NetLibManager.ReleaseUdpRequest: request {} (id {}) is on its way; not released", reqCtx->Url,
                        reqCtx->MessageId);
    return;
  }
  // Walks the whole idle list, because pushing a record that is already linked would corrupt it.
  for (auto* p = m_udpRequestPool.Head; p; p = p->Next) {
    if (p == reqCtx) {
      engine::Log::Warningf("NetLibManager.ReleaseUdpRequest: request {} was released already", reqCtx->Url);
      return;
    }
  }
  // CreateUdpRequest does not set the datagrams, callback, retry count or abort mark, so without
  // this reset they would carry over into the next request. Url may stay, as it is overwritten
  // there.
  reqCtx->Datagrams.reset();
  reqCtx->UserCtx.reset();
  reqCtx->MaxRetry = 0;
  reqCtx->TimeoutMs = 0;
  reqCtx->MessageId = 0;
  reqCtx->AbortMarked = false;
  m_udpRequestPool.PushHead(reqCtx);
}

// Routes one UDP response by its request: none goes to the manager's own callback, a record of
// this manager to the callback in its UserCtx, and any other record to nobody. The response is
// released in each case.
void NetLibManager::DeliverUdp(UdpResponseCtx& resp) {
  ++m_delivered;
  auto call = [&](ResponseCallback& cb, const std::string& what) {
    // Stays true when the callback throws, so the request record is still recycled.
    bool recycle = true;
    auto run = [&] {
      try {
        recycle = cb.CallUdp(resp);
      } catch (const std::exception& e) {
        engine::Log::Errorf("NetLibManager: a UDP callback of {} failed: {}", what, e.what());
      }
    };
    if (m_scope) m_scope(run);
    else run();
    return recycle;
  };
  UdpRequestCtx* reqCtx = resp.ReqCtx;
  if (reqCtx == nullptr) {
    // A datagram that answers no request: the manager's own callback, kept alive for the call.
    if (auto cb = m_udpCallback) call(*cb, resp.Channel);
  } else if (m_udpRequests.count(reqCtx) != 0) {
    auto keepAlive = reqCtx->UserCtx;  // the callback may replace UserCtx
    ResponseCallback* cb = AsResponseCallback(keepAlive);
    // A record without a callback is released at once; otherwise a false answer leaves it with the
    // script. The answer of the manager's own callback is ignored, since there is no record to
    // recycle.
    if (cb == nullptr || call(*cb, reqCtx->Url)) ReleaseUdpRequest(reqCtx);
  }
  resp.Release();
}

// Drains the client's UDP queue and counts both answers and unsolicited datagrams, which Update
// adds to its HTTP count.
int NetLibManager::DeliverUdp() {
  int n = 0;
  m_client->HandleUdpResponse([&](Brindle::List::SlistLinker& m) {
    DeliverUdp(static_cast<UdpResponseCtx&>(m));
    ++n;
  });
  return n;
}

}  // namespace net
