#include "netlib/NetworkClient.h"

#include <pthread.h>

#include <chrono>

#include "netlib/detail/AbortCtx.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/detail/HttpRequest.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/UdpChannel.h"
#include "netlib/UdpRecords.h"
#include "netlib/UdpRequest.h"
#include "platform/engine/Log.h"
#include "platform/io/CpuRelax.h"

namespace NetLib {

using Brindle::List::SlistLinker;

namespace {
std::atomic<NetworkClient*> g_instance{nullptr};
constexpr auto kWaitSlice = std::chrono::milliseconds(1000);
// The longest the thread spins for the caller: about what blocking and being woken cost it.
constexpr int64_t kSpinCapNs = 50000;
}  // namespace

int64_t NetworkClient::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

NetworkClient* NetworkClient::Instance() { return g_instance.load(std::memory_order_acquire); }

NetworkClient::NetworkClient(NetworkClientOptions options)
    : m_options(std::move(options)),
      m_timer(m_options.ticks),
      m_dnsCacher([this](const Uri& uri) { CloseServicePoint(Key(), uri); }),
      m_networkChecker(*this) {
  const uint64_t now = m_timer.Tick();
  m_lastCheckWithOneSec = m_lastCheckWithTenSec = m_lastCheckWithOneMin = m_lastCheckWithFiveMin = now;
  m_lastCheckNetworkChange = now;
  m_pool = std::make_unique<io::IoPool>(m_options.ioThreads == 0 ? 1 : m_options.ioThreads);
  m_loop = std::make_unique<io::EventLoop>();
  m_http = std::make_unique<io::HttpClient>(*m_loop, m_options.http);
  m_dnsCacher.SetResolver(m_options.resolver);
  m_dnsCacher.SetPoster([this](SlistLinker* m) { return Notify(m); });
  m_dnsCacher.SetClock([this] { return GetTickCount(); });
  RegisterCoreHandlers();
  RegisterDomainHandlers();
  RegisterUdpHandlers();
  NetworkClient* none = nullptr;
  g_instance.compare_exchange_strong(none, this, std::memory_order_acq_rel);
}

NetworkClient::~NetworkClient() {
  if (RunningState() == RunningStateStartup) Shutdown();
  NetworkClient* self = this;
  g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  if (m_watcher) m_watcher->Stop();
  m_watcher.reset();
  // No thread runs the loop any more (or never did): what is left acts inline from here.
  m_loop->Retire();
  // The request objects hold platform requests: drop them before the HTTP client and its pool.
  m_httpRequests.clear();
  m_http.reset();
  // UDP channels keep a receive in flight on the pool: close them, let the pool's threads end, and
  // only then free the channels their callbacks point to.
  CloseUdpChannels();
  m_pool->Stop();
  m_udpChannels.clear();
  m_closedUdpChannels.clear();
  m_udpRequests.clear();
  m_loop.reset();
  m_pool.reset();
}

NetworkClient::Handler NetworkClient::Ignore() {
  return [](NetworkThreadKey, SlistLinker*) {};
}

void NetworkClient::RegisterHandlers(std::type_index type, MessageHandlers handlers) {
  if (!CheckConfiguring("NetworkClient::RegisterHandlers")) return;
  m_messageHandlers[type] = {std::move(handlers.run), std::move(handlers.reset), std::move(handlers.flush),
                             std::move(handlers.clear)};
  m_handlerCache.fill({});
}

bool NetworkClient::CheckConfiguring(std::string_view what) const {
  if (RunningState() == RunningStateNone) return true;
  engine::Log::Errorf("netlib: {} refused: the network thread is running (configure the client before Startup)", what);
  return false;
}

bool NetworkClient::Notify(SlistLinker* head, SlistLinker* tail) {
  // Announce the push before checking for closure; the final drain waits for announced pushes.
  m_posters.fetch_add(1, std::memory_order_seq_cst);
  if (m_closed.load(std::memory_order_seq_cst)) {
    m_posters.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  if (m_waitingMessages.ChainQueue(head, tail)) {
    // Paired with BlockInLoop: either the network thread sees the mark gone or we see it blocking.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_blocking.load(std::memory_order_seq_cst)) {
      m_wakePostedNs.store(SteadyNs(), std::memory_order_release);
      m_loop->Wake();
    }
  }
  m_posters.fetch_sub(1, std::memory_order_seq_cst);
  return true;
}

std::shared_ptr<FlushAsyncResult> NetworkClient::FlushRequests(bool block) {
  auto marker = std::make_shared<FlushAsyncResult>(block);
  marker->Pin();
  if (!Notify(marker.get())) {
    marker->Unpin();
    return nullptr;
  }
  return marker;
}

bool NetworkClient::EnableNetworkCheck(std::string* error) {
  if (!m_watcher) {
    m_watcher = std::make_unique<io::NetworkWatcher>(*m_pool);
    m_watcherSubscription = m_watcher->Subscribe([this](io::NetworkChange) { OnNetworkChanged(); });
  }
  return m_watcher->Started() || m_watcher->Start(error);
}

bool NetworkClient::Startup() {
  int32_t expected = RunningStateNone;
  if (!m_runningState.compare_exchange_strong(expected, RunningStateStartup, std::memory_order_acq_rel)) return false;
  m_networkThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "Network Thread");
    m_networkThreadCheck.Bind();
    NetworkThreadProc();
  });
  return true;
}

void NetworkClient::Shutdown(const std::function<void()>& callback) {
  int32_t expected = RunningStateStartup;
  if (!m_runningState.compare_exchange_strong(expected, RunningStateShutdown, std::memory_order_acq_rel)) return;
  m_loop->Wake();  // leave the wait slice now rather than at its end
  if (m_networkThread.joinable()) m_networkThread.join();
  if (callback) callback();
  NetworkClient* self = this;
  g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void NetworkClient::NetworkThreadProc() {
  m_loop->Bind();
  // Polling the loop costs a system call even when nothing is ready, so it is done only when
  // something may be: after a wait or a poll that ran handlers (more may be ready or set off),
  // before messages that act on running requests (an abort, a flush, a reset must see the
  // exchanges that have already ended on the wire), and at least every few busy turns so that a
  // stream of messages cannot starve the sockets. Otherwise (right after a request went out, or
  // answers were handed over) the wait at the end of the turn finds what is ready.
  constexpr int kMaxTurnsWithoutPoll = 4;
  bool loopBusy = true;
  int turnsWithoutPoll = 0;
  while (RunningState() == RunningStateStartup) {
    CommonCheck();
    SlistLinker* list = m_waitingMessages.Flush();
    if (list) {
      m_flushNs = SteadyNs();
      if (m_deliveredNs != 0) NoteCallerPush(m_flushNs);
    }
    // curl's socket events and timers, and the completions they set off, run here, on this thread.
    bool worked = false;
    if (loopBusy || ++turnsWithoutPoll >= kMaxTurnsWithoutPoll || (list && !OnlyNewExchanges(list))) {
      worked = m_loop->Poll() > 0;
      loopBusy = worked;
      turnsWithoutPoll = 0;
    }
    // Messages posted before this turn's completions are handled first, as if the requests that
    // ended had posted themselves behind them (a reset or flush that came first sees them).
    if (list) HandleMessages(list);
    worked = DrainFinished() || worked;
    if (list || worked) continue;
    if (!m_waitingMessages.MarkEmpty()) continue;
    PublishStats();
    m_stats.idleAtCheck.store(m_stats.checks.load(std::memory_order_relaxed), std::memory_order_release);
    m_asleep.store(true, std::memory_order_release);
    if (const SpinEnd end = SpinForCaller(); end != SpinEnd::Nothing) {
      m_asleep.store(false, std::memory_order_release);
      if (end == SpinEnd::LoopWork) loopBusy = true;
      continue;
    }
    // Sleep in the loop's own wait (epoll): a socket or timer curl watches, a push that displaces
    // the mark (Notify posts a wake-up then), or the slice's end brings the thread back. With
    // nothing with the caller the thread blocks at once, and with nothing in flight it wakes only
    // for the once-a-second check.
    const int64_t blockedNs = SteadyNs();
    loopBusy = BlockInLoop(kWaitSlice);
    if (const int64_t posted = m_wakePostedNs.load(std::memory_order_acquire); posted > blockedNs) {
      // Woken by a push: the poster's stamp says how long the wake-up took (what a spin that
      // catches the push saves) and, for the caller's push, when the caller answered.
      m_wakeLatencyNs = Average(m_wakeLatencyNs, SteadyNs() - posted);
      if (m_deliveredNs != 0 && posted > m_deliveredNs) NoteCallerPush(posted);
    }
    turnsWithoutPoll = 0;
    m_asleep.store(false, std::memory_order_release);
  }
  FinalDrain();
}

bool NetworkClient::OnlyNewExchanges(const SlistLinker* list) {
  // Requests to send and answers the caller is done with touch no running exchange.
  for (; list; list = list->Next) {
    const std::type_info& type = typeid(*list);
    if (type != typeid(HttpRequestCtx) && type != typeid(HttpResponseCtx)) return false;
  }
  return true;
}

bool NetworkClient::BlockInLoop(std::chrono::nanoseconds limit) {
  m_blocking.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const bool ran = m_waitingMessages.IsMarked() && m_loop->RunOneFor(limit) > 0;
  m_blocking.store(false, std::memory_order_release);
  return ran;
}

NetworkClient::SpinEnd NetworkClient::SpinForCaller() {
  // A caller that was just handed answers often releases them and sends the next request soon;
  // catching that push here saves both threads a wake-up (in a VM one costs up to tens of
  // microseconds, a good part of that in CPU on both sides). A spin pays, in CPU too, only while
  // it is shorter than the wake-up it saves: so it runs only while the caller has lately answered
  // (from the delivery to its push) within what waking this thread has lately taken, and never
  // longer than that (nor the cap). A caller that drains once per frame is never waited for.
  // Right after a release the caller usually sends again at once: a short grace follows it.
  constexpr int64_t kGraceNs = 5000, kPollEveryNs = 4000;
  const int64_t budget = std::min(kSpinCapNs, m_wakeLatencyNs);
  int64_t until = m_lastReleaseNs + std::min(kGraceNs, budget);
  if (m_withCaller > 0 && m_deliveredNs != 0 && m_callerAnswerNs <= budget)
    until = std::max(until, m_deliveredNs + budget);
  int64_t now = SteadyNs();
  if (until <= now) return SpinEnd::Nothing;
  // Exchanges that run meanwhile are served: their sockets are polled every few microseconds.
  int64_t nextPoll = now + kPollEveryNs;
  for (int i = 0;; ++i) {
    if (!m_waitingMessages.IsMarked()) return SpinEnd::Push;
    if ((i & 15) == 15) {
      now = SteadyNs();
      if (now >= until) return SpinEnd::Nothing;
      if (m_totalRunningRequests > 0 && now >= nextPoll) {
        m_asleep.store(false, std::memory_order_release);
        if (m_loop->Poll() > 0) return SpinEnd::LoopWork;
        m_asleep.store(true, std::memory_order_release);
        nextPoll = now + kPollEveryNs;
      }
    }
    io::CpuRelax();
  }
}

void NetworkClient::NoteCallerPush(int64_t pushedNs) {
  m_callerAnswerNs = Average(m_callerAnswerNs, pushedNs - m_deliveredNs);
  m_deliveredNs = 0;
}

int64_t NetworkClient::Average(int64_t average, int64_t sample) {
  return (3 * average + std::clamp<int64_t>(sample, 0, 4 * kSpinCapNs)) / 4;
}

void NetworkClient::NotifyFinished(BaseRequest* req) {
  if (m_networkThreadCheck.OnOwnerThread() && !m_closed.load(std::memory_order_acquire)) {
    m_finished.PushTail(req);
    return;
  }
  Notify(req);
}

bool NetworkClient::DrainFinished() {
  if (m_finished.IsEmpty()) return false;
  while (!m_finished.IsEmpty()) HandleMessages(m_finished.Flush());
  return true;
}

void NetworkClient::FinalDrain() {
  m_handleMode = HandleModeClear;
  AbortAllRequests(Key(), "Release netlib");
  PendingMessagesCheck(Key());
  // Handle everything until no request runs (at least one round). Aborted requests end promptly
  // on this loop; block in it between rounds rather than spinning.
  do {
    m_loop->Poll();
    DrainFinished();
    if (SlistLinker* list = m_waitingMessages.Flush()) {
      HandleMessages(list);
      DrainFinished();
    } else if (m_totalRunningRequests > 0 && m_waitingMessages.MarkEmpty()) {
      BlockInLoop(std::chrono::milliseconds(50));
      m_waitingMessages.UnmarkEmpty();
    }
  } while (m_totalRunningRequests > 0);
  // Close the queue for good, wait for posters already inside Notify, and answer what they pushed.
  m_closed.store(true, std::memory_order_seq_cst);
  while (m_posters.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  while (SlistLinker* list = m_waitingMessages.Flush()) HandleMessages(list);
  // Markers parked for an idle moment are complete now.
  while (!m_idleMarkers.IsEmpty()) {
    SlistLinker* m = m_idleMarkers.PopHead();
    HandleMessages(m);
  }
  // curl's last connections close here, on the thread that ran them; afterwards the loop is
  // given up and what is left of the client acts inline from the thread that destroys it.
  m_http->Close();
  m_loop->Retire();
  PublishStats();
}

namespace {
constexpr std::string_view kModeNames[] = {"run", "reset", "flush", "clear"};
}

void NetworkClient::HandleMessages(SlistLinker* list) {
  m_networkThreadCheck.Check("NetworkClient::HandleMessages");
  while (list) {
    SlistLinker* next = list->Next;
    list->Next = nullptr;
    const std::type_info& type = typeid(*list);
    HandlerCacheEntry& cached = m_handlerCache[(reinterpret_cast<uintptr_t>(&type) >> 4) & (m_handlerCache.size() - 1)];
    if (cached.type != &type) {
      auto it = m_messageHandlers.find(std::type_index(type));
      cached.type = &type;
      cached.row = it == m_messageHandlers.end() ? nullptr : &it->second;
    }
    if (!cached.row) {
      engine::Log::Errorf("netlib: no handler for message type {}; dropped", type.name());
    } else if (const Handler& h = (*cached.row)[static_cast<size_t>(m_handleMode)]) {
      h(Key(), list);
    } else {
      engine::Log::Errorf("netlib: no {} handler for message type {}; dropped", kModeNames[m_handleMode & 3],
                          typeid(*list).name());
    }
    m_stats.messages.fetch_add(1, std::memory_order_release);
    list = next;
  }
  PublishStats();
}

void NetworkClient::CommonCheck() {
  const uint64_t now = GetTickCount();
  if (!m_startupPings.empty()) SendStartupPings();
  if (now - m_lastCheckWithFiveMin >= 300000) {
    m_dnsCacher.RefreshDemains();
    PingCheck();
    m_lastCheckWithFiveMin = now;
  }
  if (now - m_lastCheckWithTenSec >= 10000) {
    PingRequestCheck();
    m_lastCheckWithTenSec = now;
  }
  if (now - m_lastCheckWithOneMin >= 60000) {
    ChannelStatusCheck();
    m_lastCheckWithOneMin = now;
  }
  if (now - m_lastCheckWithOneSec >= 1000) {
    m_dnsCacher.RetryCheck(now);
    UdpChannelsCheck();
    PendingMessagesCheck(Key());
    RunningRequestsCheck();
    m_lastCheckWithOneSec = now;
    m_stats.checks.fetch_add(1, std::memory_order_release);
  }
}

void NetworkClient::Defer(NetworkThreadKey, SlistLinker* message) {
  m_networkThreadCheck.Check("NetworkClient::Defer");
  m_pendingMessages.PushTail(message);
}

void NetworkClient::PendingMessagesCheck(NetworkThreadKey) {
  m_networkThreadCheck.Check("NetworkClient::PendingMessagesCheck");
  if (m_pendingMessages.IsEmpty()) return;
  SlistLinker* tail = m_pendingMessages.Tail;
  SlistLinker* head = m_pendingMessages.Flush();
  if (!Notify(head, tail)) {
    // Only after the last drain; handle them here so each is still answered.
    HandleMessages(head);
  }
}

void NetworkClient::RunningRequestsCheck() {
  for (RequestList& bucket : m_runningRequests) {
    for (BaseRequest* r = bucket.Head; r;) {
      BaseRequest* next = r->RequestNext;
      r->CheckIdle();
      r = next;
    }
  }
}

void NetworkClient::SendRequest(NetworkThreadKey, BaseRequest* req) {
  m_networkThreadCheck.Check("NetworkClient::SendRequest");
  m_runningRequests[req->GetMessageId() & 7].PushTail(req);
  ++m_totalRunningRequests;
  req->Startup();
}

BaseRequest* NetworkClient::GetRunningRequest(NetworkThreadKey, uint64_t id, const RemotingCall* call) {
  m_networkThreadCheck.Check("NetworkClient::GetRunningRequest");
  BaseRequest* byId = nullptr;
  for (BaseRequest* r = m_runningRequests[id & 7].Tail; r; r = r->RequestPrev) {
    if (r->GetMessageId() != id) continue;
    if (call == nullptr || r->GetRemotingCall() == call) return r;
    if (!byId) byId = r;
  }
  return call ? nullptr : byId;
}

void NetworkClient::ReleaseRequest(BaseRequest* req, RequestPool& pool) {
  m_runningRequests[req->GetMessageId() & 7].Dechain(req);
  --m_totalRunningRequests;
  req->Clear();
  pool.PushTail(req);
  if (m_totalRunningRequests == 0 && !m_idleMarkers.IsEmpty()) {
    SlistLinker* tail = m_idleMarkers.Tail;
    SlistLinker* head = m_idleMarkers.Flush();
    if (!Notify(head, tail)) HandleMessages(head);
  }
}

void NetworkClient::AbortAllRequests(NetworkThreadKey, std::string_view msg) {
  m_networkThreadCheck.Check("NetworkClient::AbortAllRequests");
  for (RequestList& bucket : m_runningRequests) {
    for (BaseRequest* r = bucket.Head; r;) {
      BaseRequest* next = r->RequestNext;
      r->Abort(ResultCode::Abort, msg);
      r = next;
    }
  }
}

void NetworkClient::CloseServicePoint(NetworkThreadKey, const Uri& uri) {
  m_networkThreadCheck.Check("NetworkClient::CloseServicePoint");
  m_http->CloseConnections(uri.BaseText());
}

void NetworkClient::PostAgainWhenIdle(NetworkThreadKey, SlistLinker* marker) {
  m_networkThreadCheck.Check("NetworkClient::PostAgainWhenIdle");
  // Re-posting while requests still run would only spin the thread through the queue; a marker
  // therefore waits here and is posted again the moment the last running request is released.
  if (m_totalRunningRequests > 0) {
    m_idleMarkers.PushTail(marker);
  } else if (!Notify(marker)) {
    m_idleMarkers.PushTail(marker);  // handled by the final drain
  }
}

// --- flush ---

void NetworkClient::PrepareFlushRequests(FlushAsyncResult* marker) {
  m_stats.flushes.fetch_add(1, std::memory_order_relaxed);
  AbortAllRequests(Key(), "Flushing All Request");
  PendingMessagesCheck(Key());
  if (!Notify(marker)) m_idleMarkers.PushTail(marker);
  m_handleMode = HandleModeFlush;
}

void NetworkClient::CheckFlushRequests(FlushAsyncResult* marker) {
  if (m_totalRunningRequests > 0) {
    PostAgainWhenIdle(Key(), marker);
    return;
  }
  if (m_handleMode == HandleModeFlush) m_handleMode = HandleModeRun;
  auto self = marker->Unpin();
  marker->Notify();
}

// --- network reset ---

void NetworkClient::PrepareCloseSockets() {
  const uint64_t now = GetTickCount();
  if (now - m_lastCheckNetworkChange < m_networkChangeInterval) {
    m_networkChecker.Frozen();
    return;
  }
  m_stats.resets.fetch_add(1, std::memory_order_relaxed);
  AbortAllRequests(Key(), "Restart socket");
  if (!Notify(&m_networkChecker)) m_idleMarkers.PushTail(&m_networkChecker);
  m_handleMode = HandleModeReset;
}

void NetworkClient::CheckCloseSockets() {
  if (m_totalRunningRequests > 0) {
    PostAgainWhenIdle(Key(), &m_networkChecker);
    return;
  }
  for (const auto& [key, info] : m_dnsCacher.Channels()) {
    if (key.size() >= 3 && EqualsNoCase(std::string_view(key).substr(0, 3), "udp")) continue;
    for (const auto& ep : info->Channels) CloseServicePoint(Key(), ep->BaseUri);
  }
  m_lastCheckNetworkChange = GetTickCount();
  if (m_handleMode == HandleModeReset) {
    m_handleMode = HandleModeRun;
    m_networkChecker.Frozen();
  }
}

// --- main thread ---

void NetworkClient::HandleHttpResponse(const std::function<void(HttpResponseCtx&)>& handler) {
  m_httpDrainCheck.Check("NetworkClient::HandleHttpResponse");
  for (SlistLinker* m = m_httpResponses.Flush(); m;) {
    SlistLinker* next = m->Next;  // read before the handler, which may post the record
    handler(static_cast<HttpResponseCtx&>(*m));
    m = next;
  }
}

bool NetworkClient::WaitHttpResponse(std::chrono::milliseconds limit) {
  m_httpDrainCheck.Check("NetworkClient::WaitHttpResponse");
  if (!m_httpResponses.IsIdle()) return true;
  // While answers have lately come sooner after the drainer started to wait than waking it has
  // lately taken (several requests in flight), watching the queue that long costs less than
  // sleeping: the network thread then pushes without waking anybody, and this thread is not woken.
  const int64_t start = SteadyNs();
  const int64_t budget = std::min(kSpinCapNs, m_drainWakeNs);
  if (m_drainWaitNs <= budget && budget > 0) {
    const int64_t until = start + budget;
    for (int i = 0; m_httpResponses.IsIdle(); ++i) {
      if ((i & 15) == 15 && SteadyNs() >= until) break;
      io::CpuRelax();
    }
    if (!m_httpResponses.IsIdle()) {
      m_drainWaitNs = Average(m_drainWaitNs, SteadyNs() - start);
      return true;
    }
  }
  // The consumer's sleep protocol of the queue: mark it empty, sleep until a push displaces the
  // mark (the network thread then sets the event), take the mark back on a timeout.
  if (!m_httpResponses.MarkEmpty() && !m_httpResponses.IsMarked()) return true;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    const bool set = left > left.zero() && m_responseQueued.WaitFor(left);
    if (!m_httpResponses.IsMarked()) {
      // The push's own stamp: this thread's wake-up is no part of how long answers take, but it
      // is what a spin that catches the push saves.
      const int64_t posted = m_responsePostedNs.load(std::memory_order_acquire);
      if (posted > start) m_drainWakeNs = Average(m_drainWakeNs, SteadyNs() - posted);
      m_drainWaitNs = Average(m_drainWaitNs, posted - start);
      return true;
    }
    if (!set) {
      m_drainWaitNs = Average(m_drainWaitNs, 4 * kSpinCapNs);
      return !m_httpResponses.UnmarkEmpty();
    }
  }
}

void NetworkClient::HandleUdpResponse(const std::function<void(SlistLinker&)>& handler) {
  m_udpDrainCheck.Check("NetworkClient::HandleUdpResponse");
  for (SlistLinker* m = m_udpResponses.Flush(); m;) {
    SlistLinker* next = m->Next;
    handler(*m);
    m = next;
  }
}

void NetworkClient::PublishStats() {
  m_stats.httpRequestsMade.store(static_cast<int64_t>(m_httpRequests.size()), std::memory_order_relaxed);
  m_stats.httpRequestsIdle.store(m_idleHttpRequests, std::memory_order_relaxed);
  m_stats.httpResponsesMade.store(static_cast<int64_t>(m_httpResponseRecords.size()), std::memory_order_relaxed);
  m_stats.httpResponsesIdle.store(m_idleHttpResponses, std::memory_order_relaxed);
  m_stats.running.store(m_totalRunningRequests, std::memory_order_relaxed);
  m_stats.waiters.store(static_cast<int64_t>(m_waitingHttpAsyncResults.size()), std::memory_order_release);
}

NetworkClient::Stats NetworkClient::GetStats() const {
  Stats s;
  s.waiters = m_stats.waiters.load(std::memory_order_acquire);
  s.httpRequestsMade = m_stats.httpRequestsMade.load(std::memory_order_relaxed);
  s.httpRequestsIdle = m_stats.httpRequestsIdle.load(std::memory_order_relaxed);
  s.httpResponsesMade = m_stats.httpResponsesMade.load(std::memory_order_relaxed);
  s.httpResponsesIdle = m_stats.httpResponsesIdle.load(std::memory_order_relaxed);
  s.running = m_stats.running.load(std::memory_order_relaxed);
  s.resets = m_stats.resets.load(std::memory_order_relaxed);
  s.flushes = m_stats.flushes.load(std::memory_order_relaxed);
  s.checks = m_stats.checks.load(std::memory_order_acquire);
  s.idleAtCheck = m_stats.idleAtCheck.load(std::memory_order_acquire);
  s.messages = m_stats.messages.load(std::memory_order_acquire);
  return s;
}

}  // namespace NetLib
