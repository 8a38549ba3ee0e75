// The network client's handler table and its HTTP request lifecycle (network thread only).
#include <memory>

#include "netlib/detail/AbortCtx.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/detail/HttpRequest.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"
#include "platform/engine/Trace.h"

namespace NetLib {

using Brindle::List::SlistLinker;

void NetworkClient::RegisterCoreHandlers() {
  // The table of the core message types; the rows of later layers (lookups, UDP) are added by
  // their owners with RegisterHandlers. Each row names all four modes.
  const Handler defer = [this](NetworkThreadKey k, SlistLinker* m) { Defer(k, m); };
  // Posts a control message again when another transition is under way: a network change during a
  // flush, or a flush during a reset. This keeps the two from running into each other.
  const Handler again = [this](NetworkThreadKey k, SlistLinker* m) { PostAgainWhenIdle(k, m); };

  // New requests are answered with an abort in flush and clear mode, so each caller still gets a
  // response. In reset mode they are only deferred.
  const Handler flushHttp =
      On<HttpRequestCtx>([this](NetworkThreadKey, HttpRequestCtx* r) { AbortHttpRequest(r, ResultCode::Abort, "Flushing HttpRequest", ""); });
  RegisterHandlers<HttpRequestCtx>({
      .run = On<HttpRequestCtx>([this](NetworkThreadKey, HttpRequestCtx* r) {
        // With every answer back, a send ends the caller's round: no grace spin for more.
        if (m_withCaller == 0) m_lastReleaseNs = 0;
        SendHttpRequest(r);
      }),
      .reset = defer,
      .flush = flushHttp,
      .clear = flushHttp,
  });

  // A waiting caller is registered and then answered with the same abort, since leaving it
  // unanswered would block it.
  const Handler nowait = On<HttpAsyncResult>([this](NetworkThreadKey, HttpAsyncResult* r) { NowaitHttpRequest(r); });
  RegisterHandlers<HttpAsyncResult>({
      .run = On<HttpAsyncResult>([this](NetworkThreadKey, HttpAsyncResult* r) { WaitHttpRequest(r); }),
      .reset = defer,
      .flush = nowait,
      .clear = nowait,
  });

  const Handler release = On<HttpResponseCtx>([this](NetworkThreadKey k, HttpResponseCtx* r) {
    // NotifyHttpResponse raises this count for queued answers but not for those handed to a
    // waiter, so the test keeps it from going below zero.
    if (m_withCaller > 0) --m_withCaller;
    m_lastReleaseNs = m_flushNs;
    ReleaseHttpResponseCtx(k, r);
  });
  RegisterHandlers<HttpResponseCtx>({.run = release, .reset = release, .flush = release, .clear = Ignore()});

  // The mode decides what the end of a running request means: run may retry it, reset starts it
  // over, flush and clear answer it as it stands.
  const Handler close = On<HttpRequest>([this](NetworkThreadKey, HttpRequest* r) { CloseHttpRequest(r); });
  RegisterHandlers<HttpRequest>({
      .run = On<HttpRequest>([this](NetworkThreadKey, HttpRequest* r) { FinishHttpRequest(r); }),
      .reset = On<HttpRequest>([this](NetworkThreadKey, HttpRequest* r) { RestartHttpRequest(r); }),
      .flush = close,
      .clear = close,
  });

  // The same in each mode, because AbortRemotingCall also frees the message; a mode that skipped
  // it would leak the record.
  const Handler abort = On<AbortCtx>([this](NetworkThreadKey, AbortCtx* c) { AbortRemotingCall(c); });
  RegisterHandlers<AbortCtx>({.run = abort, .reset = abort, .flush = abort, .clear = abort});

  const Handler checkReset = [this](NetworkThreadKey, SlistLinker*) { CheckCloseSockets(); };
  RegisterHandlers<NetworkChangeCtx>({
      .run = [this](NetworkThreadKey, SlistLinker*) { PrepareCloseSockets(); },
      .reset = checkReset,
      .flush = again,
      .clear = checkReset,
  });

  const Handler checkFlush = On<FlushAsyncResult>([this](NetworkThreadKey, FlushAsyncResult* f) { CheckFlushRequests(f); });
  RegisterHandlers<FlushAsyncResult>({
      .run = On<FlushAsyncResult>([this](NetworkThreadKey, FlushAsyncResult* f) { PrepareFlushRequests(f); }),
      .reset = again,
      .flush = checkFlush,
      .clear = checkFlush,
  });
}

// Takes a request from the pool or makes a new one. The vector of unique_ptr owns the records for
// good, and the pool only links the idle ones, so a raw pointer stays valid after release. The
// idle count is kept by hand and must change with each pop and push.
HttpRequest* NetworkClient::CreateHttpRequest(HttpRequestCtx* reqCtx, ChannelInfo* info, ChannelStatistic* best) {
  HttpRequest* req;
  if (!m_httpRequestPool.IsEmpty()) {
    req = static_cast<HttpRequest*>(m_httpRequestPool.PopHead());
    --m_idleHttpRequests;
  } else {
    m_httpRequests.push_back(std::make_unique<HttpRequest>(*this));
    req = m_httpRequests.back().get();
  }
  req->Init(reqCtx, CreateHttpResponseCtx(Key()), info, best);
  return req;
}

HttpResponseCtx* NetworkClient::CreateHttpResponseCtx(NetworkThreadKey) {
  m_networkThreadCheck.Check("NetworkClient::CreateHttpResponseCtx");
  if (!m_httpResponsePool.IsEmpty()) {
    --m_idleHttpResponses;
    return static_cast<HttpResponseCtx*>(m_httpResponsePool.PopHead());
  }
  m_httpResponseRecords.push_back(std::make_unique<HttpResponseCtx>(*this));
  return m_httpResponseRecords.back().get();
}

void NetworkClient::ReleaseHttpResponseCtx(NetworkThreadKey, HttpResponseCtx* resp) {
  m_networkThreadCheck.Check("NetworkClient::ReleaseHttpResponseCtx");
  // Cleared before it enters the pool, so an idle record does not hold on to old data and the next
  // user starts afresh.
  resp->ClearForPool();
  m_httpResponsePool.PushTail(resp);
  ++m_idleHttpResponses;
}

// Sends at once if the channel has a usable endpoint. Otherwise it fails with the channel's error
// text, waits for an endpoint, or gives up after too many waits. Each way out leads to an answer
// or to a later call of this method.
void NetworkClient::SendHttpRequest(HttpRequestCtx* reqCtx) {
  // Ends when the response reaches its script callback (NetLibManager::Deliver).
  engine::Trace::AsyncBegin("HTTP request", "network", reqCtx->MessageId, reqCtx->Url);
  if (reqCtx->AbortMarked) {
    AbortHttpRequest(reqCtx, ResultCode::Abort, "Aborted", "");
    return;
  }
  ChannelInfo* info = m_dnsCacher.TryAddChannel(reqCtx->Url);
  if (ChannelStatistic* best = info->GetBestChannel()) {
    SendRequest(Key(), CreateHttpRequest(reqCtx, info, best));
  } else if (!info->GetExcept().empty()) {
    AbortHttpRequest(reqCtx, ResultCode::Except, info->GetExcept(), info->Key);
  } else if (reqCtx->MaxRetry < -7) {
    AbortHttpRequest(reqCtx, ResultCode::Unavailable, "Network is not available", info->Key);
  } else {
    --reqCtx->MaxRetry;
    Defer(Key(), reqCtx);
  }
}

namespace {
// Abort and Not2xx are left out: a cancelled request must stay cancelled, and a non-2xx status is
// an answer from the server.
bool Retryable(ResultCode rc) {
  return rc == ResultCode::Timeout || rc == ResultCode::Unavailable || rc == ResultCode::Except ||
         rc == ResultCode::Unknown;
}
}  // namespace

// Ends a request in run mode: reports and records the result, returns the request to the pool,
// then either sends the context again or delivers the response.
void NetworkClient::FinishHttpRequest(HttpRequest* req) {
  HttpRequestCtx* reqCtx = req->ReqCtx();
  HttpResponseCtx* resp = req->RespCtx;
  m_dnsCacher.Report(resp->Rcode, req->Report);
  Record(resp->Rcode, resp->ErrorMsg, reqCtx->MessageId, req->Report);
  // Copied out now because the report belongs to the request, which goes back to the pool on the
  // next line.
  resp->Times = req->Report.Times();
  ReleaseRequest(req, m_httpRequestPool);
  ++m_idleHttpRequests;
  // With MaxRetry 2 and failures throughout, there are three sends in all: the count goes 2, 1, 0
  // and the third failure is delivered. The retry chooses its channel anew.
  if (Retryable(resp->Rcode) && reqCtx->MaxRetry > 0 && !reqCtx->AbortMarked) {
    --reqCtx->MaxRetry;
    // The failed response is given back first; the next attempt takes one of its own.
    ReleaseHttpResponseCtx(Key(), resp);
    SendHttpRequest(reqCtx);
    return;
  }
  NotifyHttpResponse(resp);
}

void NetworkClient::RestartHttpRequest(HttpRequest* req) {
  HttpRequestCtx* reqCtx = req->ReqCtx();
  HttpResponseCtx* resp = req->RespCtx;
  // Only successes are reported during a reset, so failures that come from closing the sockets do
  // not count against the endpoint.
  if (resp->Rcode == ResultCode::Succeeded) m_dnsCacher.Report(resp->Rcode, req->Report);
  Record(resp->Rcode, resp->ErrorMsg, reqCtx->MessageId, req->Report);
  resp->Times = req->Report.Times();
  ReleaseRequest(req, m_httpRequestPool);
  ++m_idleHttpRequests;
  if (resp->Rcode == ResultCode::Succeeded || resp->Rcode == ResultCode::Not2xx || reqCtx->AbortMarked) {
    // An abort of the caller's own wins over the reset's restart.
    if (reqCtx->AbortMarked && resp->Rcode != ResultCode::Succeeded && resp->Rcode != ResultCode::Not2xx) {
      resp->Rcode = ResultCode::Abort;
      resp->ErrorMsg = "Aborted";
    }
    NotifyHttpResponse(resp);
    return;
  }
  ReleaseHttpResponseCtx(Key(), resp);
  // Placed ahead of what is already pending, so the interrupted request goes before those that
  // came later. MaxRetry is not touched: a reset does not cost a try.
  m_pendingMessages.PushHead(reqCtx);
}

void NetworkClient::CloseHttpRequest(HttpRequest* req) {
  // With no retries left, FinishHttpRequest must deliver the result instead of sending again.
  req->ReqCtx()->MaxRetry = 0;
  FinishHttpRequest(req);
}

void NetworkClient::AbortHttpRequest(HttpRequestCtx* reqCtx, ResultCode rcode, std::string_view msg, std::string_view key) {
  HttpResponseCtx* resp = CreateHttpResponseCtx(Key());
  resp->Rcode = rcode;
  resp->ErrorMsg.assign(msg);
  resp->ReqCtx = reqCtx;
  // Recorded before the notification, which ends the flight; after that the context may be in use
  // for another call.
  RecordShort(rcode, msg, reqCtx->MessageId, reqCtx->Url, key);
  NotifyHttpResponse(resp);
}

// Delivers an answer in one of three ways: to the thread that waits for it, back to the pool if
// its id is 0, or to the response queue. The id is read first because the context may be reused
// once EndFlight has run.
void NetworkClient::NotifyHttpResponse(HttpResponseCtx* resp) {
  HttpRequestCtx* reqCtx = resp->ReqCtx;
  const uint64_t id = reqCtx->MessageId;
  // The waiter first: a caller that waits for an id-0 request must still be answered.
  auto it = m_waitingHttpAsyncResults.find(id);
  HttpAsyncResult* waiter = nullptr;
  // The id alone is not enough: different requests may share one, above all id 0. Only the waiter
  // for this very context is taken.
  if (it != m_waitingHttpAsyncResults.end() && it->second->ReqCtx == reqCtx) {
    waiter = it->second;
    m_waitingHttpAsyncResults.erase(it);
  }
  reqCtx->EndFlight();
  if (waiter) {
    resp->MarkDelivered();
    waiter->RespCtx = resp;
    // Holds what Unpin returns until Notify is done, so the result cannot vanish under the call if
    // the woken thread lets go of it. RespCtx is set before, so that thread finds its answer.
    auto self = waiter->Unpin();
    waiter->Notify();
    return;
  }
  if (id == 0) {
    ReleaseHttpResponseCtx(Key(), resp);
    return;
  }
  resp->MarkDelivered();
  ++m_withCaller;
  if (m_deliveredNs == 0) m_deliveredNs = SteadyNs();
  // The event is set only when ChainQueue returns true. The time is stored before it, so a thread
  // woken by the event reads the new value.
  if (m_httpResponses.ChainQueue(resp)) {
    m_responsePostedNs.store(SteadyNs(), std::memory_order_release);
    m_responseQueued.Set();
  }
}

void NetworkClient::RegisterWaiter(HttpAsyncResult* result) {
  const uint64_t id = result->ReqCtx->MessageId;
  auto [it, inserted] = m_waitingHttpAsyncResults.try_emplace(id, result);
  if (inserted) return;
  // Never leave the earlier waiter blocked forever: it is answered with an abort.
  HttpAsyncResult* earlier = it->second;
  it->second = result;
  // Registering the same result again changes nothing and must not abort it.
  if (earlier == result) return;
  HttpResponseCtx* resp = CreateHttpResponseCtx(Key());
  resp->Rcode = ResultCode::Abort;
  resp->ErrorMsg = "Replaced by another waiter for the same message id";
  resp->ReqCtx = earlier->ReqCtx;
  resp->MarkDelivered();
  earlier->RespCtx = resp;
  auto self = earlier->Unpin();
  earlier->Notify();
}

void NetworkClient::WaitHttpRequest(HttpAsyncResult* result) {
  // Must come before the send: SendHttpRequest can answer on the spot, for instance with an abort,
  // and NotifyHttpResponse then already looks for the waiter.
  RegisterWaiter(result);
  SendHttpRequest(result->ReqCtx);
}

void NetworkClient::NowaitHttpRequest(HttpAsyncResult* result) {
  RegisterWaiter(result);
  AbortHttpRequest(result->ReqCtx, ResultCode::Abort, "Flushing HttpRequest", "");
}

void NetworkClient::AbortRemotingCall(AbortCtx* ctx) {
  // Takes over the message, so it is freed on each path out of here.
  std::unique_ptr<AbortCtx> owned(ctx);
  RemotingCall* call = ctx->Call;
  // Nothing of it is here (not sent, or already answered), or it is here again for a later use
  // than the one the abort was asked for: the answer and the re-send may both have happened
  // between the abort's post and now. Flights change only here on the network thread (the
  // answer) or while the record is not on its way (a send), so the check cannot race.
  if ((ctx->Flight & 1) == 0 || call->Flight() != ctx->Flight) return;
  call->MaxRetry = 0;
  // The mark covers a call with no running request, such as a deferred one: its next send sees the
  // mark and answers with an abort. A running request is stopped directly below.
  call->AbortMarked = true;
  if (BaseRequest* running = GetRunningRequest(Key(), call->MessageId, call)) running->Abort(ResultCode::Abort, "Aborted");
}

}  // namespace NetLib
