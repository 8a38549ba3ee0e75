// The network library's one client: owns the "Network Thread", its message queue and handler table,
// the running-request buckets, the pools, the channel table and the response queues.
// Every field is the network thread's unless its comment says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>

#include "netlib/AsyncResult.h"
#include "netlib/detail/AutoResetEvent.h"
#include "netlib/BaseRequest.h"
#include "netlib/BufferBlock.h"
#include "netlib/DlistQueue.h"
#include "netlib/DnsCache.h"
#include "netlib/FlushQueue.h"
#include "netlib/detail/NetworkChangeCtx.h"
#include "netlib/SlistQueue.h"
#include "netlib/TickCounter.h"
#include "platform/io/EventLoop.h"
#include "platform/io/HttpClient.h"
#include "platform/io/IoPool.h"
#include "platform/io/NetworkWatcher.h"
#include "platform/engine/ThreadChecker.h"
#include "platform/io/Resolver.h"
#include "netlib/RecordQueue.h"
#include "netlib/WorkingMode.h"

namespace NetLib {

class HttpRequest;
class HttpRequestCtx;
class HttpResponseCtx;
class HttpAsyncResult;
class AbortCtx;
class UdpChannel;
class UdpPackage;
class UdpRequest;
class UdpRequestCtx;
class UdpResponseCtx;

// Proof that the caller runs on the network thread: only the client makes one, and it hands one to
// every message handler it runs. The client's network-thread-only members take it as their first
// parameter, so code elsewhere cannot call them by mistake (the thread checker catches the rest).
class NetworkThreadKey {
 public:
  NetworkThreadKey(const NetworkThreadKey&) = default;

 private:
  friend class NetworkClient;
  NetworkThreadKey() = default;
};

struct NetworkClientOptions {
  std::shared_ptr<TickSource> ticks = TickSource::System();
  // Completion threads for what is not HTTP (interface watch, datagrams); HTTP runs on the
  // network thread itself.
  unsigned ioThreads = 1;
  // Process-wide HTTP options; the defaults are the library's (4 connections per endpoint, no
  // 100-continue, no Nagle delay, deflate only). Tests set caFile to their own CA.
  io::HttpClientOptions http = {};
  // Host lookups of our own (unconfigured URLs, Standard and Enhanced config URLs); null = none,
  // hosts are then resolved by the HTTP stack. Tests use an io::TableResolver.
  std::shared_ptr<io::Resolver> resolver = io::Resolver::System();
  // Records kept per queue until a caller takes them; past it the oldest are dropped (counted).
  size_t recordCap = RecordQueue::kDefaultCap;
};

class NetworkClient {
 public:
  static constexpr int32_t RunningStateNone = 0;
  static constexpr int32_t RunningStateStartup = 1;
  static constexpr int32_t RunningStateShutdown = 2;
  static constexpr int32_t HandleModeRun = 0;
  static constexpr int32_t HandleModeReset = 1;
  static constexpr int32_t HandleModeFlush = 2;
  static constexpr int32_t HandleModeClear = 3;

  using Handler = std::function<void(NetworkThreadKey, Brindle::List::SlistLinker*)>;
  // The handlers of one message type, one per handling mode, filled by field name:
  //   RegisterHandlers<MyMessage>({.run = On<MyMessage>(...), .reset = ..., .flush = ..., .clear = ...});
  // A slot left empty logs "no <mode> handler for message type ..." when a message meets it (a
  // forgotten slot must not drop messages silently); a slot that drops on purpose says Ignore().
  struct MessageHandlers {
    Handler run, reset, flush, clear;
  };
  // Wraps a handler of the message's own type: f(NetworkThreadKey, T*).
  template <typename T, typename F>
  static Handler On(F f) {
    return [f = std::move(f)](NetworkThreadKey key, Brindle::List::SlistLinker* m) { f(key, static_cast<T*>(m)); };
  }
  // A handler that drops its message on purpose.
  static Handler Ignore();
  using ParseMessageIdFn = std::function<uint64_t(const BufferBlock&)>;

  // The current client, or null. A client becomes current when it is made while none is, and stops
  // being current at Shutdown. Records' Send/Abort post to the current client.
  static NetworkClient* Instance();

  explicit NetworkClient(NetworkClientOptions options = {});
  // Shuts down if still running, then frees every pooled request and response record: records
  // still held by callers must not be used after this.
  ~NetworkClient();
  NetworkClient(const NetworkClient&) = delete;
  NetworkClient& operator=(const NetworkClient&) = delete;

  // --- any thread ---
  // Pushes the chain onto the message queue, waking the thread if it sleeps. False when the client
  // no longer takes messages (its thread has drained for the last time).
  bool Notify(Brindle::List::SlistLinker* head, Brindle::List::SlistLinker* tail);
  bool Notify(Brindle::List::SlistLinker* message) { return Notify(message, message); }
  uint64_t GetMessageId() { return m_sequence.fetch_add(1, std::memory_order_acq_rel) + 1; }
  void SetMessageId(uint64_t seq) { m_sequence.store(seq, std::memory_order_release); }
  // Aborts everything running and answers everything waiting; the handle completes when no
  // request runs any more. Null when the client no longer takes messages.
  std::shared_ptr<FlushAsyncResult> FlushRequests(bool block);
  void OnNetworkChanged() { m_networkChecker.Activate(); }
  uint64_t GetTickCount() { return m_timer.Tick(); }
  TickCounter& Timer() { return m_timer; }
  // Runs the periodic check now instead of at the next one-second slice: for hosts whose clock
  // jumped (tests driving a manual tick source, resume from suspend).
  void Wake() { m_loop->Wake(); }
  // A request object ended its exchange (BaseRequest::Shutdown). On the network thread it is
  // finished in the same turn of the loop (no trip through the message queue); elsewhere posted.
  void NotifyFinished(BaseRequest* req);
  int32_t RunningState() const { return m_runningState.load(std::memory_order_acquire); }
  // A racy glance for tests and diagnostics: the thread sleeps and nothing has been posted since it
  // fell asleep (work still running on the I/O threads may post at any moment).
  bool IsIdle() const { return m_asleep.load(std::memory_order_acquire) && m_waitingMessages.IsMarked(); }

  // --- configuration, before Startup ---
  void SetParseMessageId(ParseMessageIdFn parse) {
    if (CheckConfiguring("NetworkClient::SetParseMessageId")) m_parseMessageId = std::move(parse);
  }
  void SetNetworkCheckInterval(uint64_t intervalMs) {
    if (CheckConfiguring("NetworkClient::SetNetworkCheckInterval")) m_networkChangeInterval = intervalMs;
  }
  DnsCache& DnsCacher() { return m_dnsCacher; }
  // The channel of url with its mirrors (config URLs in order of preference) and their modes.
  // For a "udp" URL every config URL is Standard. Configuration, before Startup.
  ChannelInfo* LoadUriConfig(std::string_view url, const std::vector<std::string>& configs,
                             const std::vector<WorkingMode>& modes = {});
  // Adds a ping target to url's channel; every endpoint it has now and later is pinged with it,
  // and every endpoint again every 5 minutes, one ping every 10 s. "udp://" URLs are ignored.
  void SetPingUrl(std::string_view url, std::string_view method);
  // Switches records on (once): a JSON text per finished request (only failures and pings unless
  // isAll) and once a minute per endpoint that had traffic. Configuration, before Startup.
  void EnableRecords(bool isAll);
  // --- any thread: every record queued so far, oldest first; none while records are off ---
  std::optional<std::vector<std::string>> GetRecords();
  std::optional<std::vector<std::string>> GetChannelRecords();
  // Records dropped so far because nobody took them in time.
  uint64_t RecordsDropped() const;
  // A JSON snapshot of the device's network set-up (host name, local addresses, adapters).
  static std::string GetNetworkConfig();
  // Adds or replaces the handlers of one message type (the kinds of later layers register here).
  // Before Startup only: the network thread reads the table without a lock.
  void RegisterHandlers(std::type_index type, MessageHandlers handlers);
  template <typename T>
  void RegisterHandlers(MessageHandlers handlers) {
    RegisterHandlers(std::type_index(typeid(T)), std::move(handlers));
  }
  // Subscribes to the platform's interface changes; each one resets the network. Any time.
  bool EnableNetworkCheck(std::string* error = nullptr);
  io::NetworkWatcher* Watcher() { return m_watcher.get(); }

  // --- lifecycle (one caller thread) ---
  bool Startup();
  // Stops the thread: every running request is answered with Abort/"Release netlib", everything
  // still queued is answered, then the thread ends. Blocks until it has.
  void Shutdown(const std::function<void()>& callback = {});

  // --- main thread: draining ---
  // Takes every finished response and calls handler once per record, oldest first. A handler may
  // Release the record at once.
  void HandleHttpResponse(const std::function<void(HttpResponseCtx&)>& handler);
  // For a draining thread with nothing else to do (a command-line fetch, a benchmark): sleeps until
  // a response is queued or `limit` passes; true when one is there. Costs the network thread a
  // wake-up only while the drainer actually sleeps.
  bool WaitHttpResponse(std::chrono::milliseconds limit);
  void HandleUdpResponse(const std::function<void(Brindle::List::SlistLinker&)>& handler);

  // The HTTP client runs on the network thread's loop: use it from handlers (the network thread).
  io::HttpClient& Http() { return *m_http; }
  io::EventLoop& Loop() { return *m_loop; }
  io::IoPool& Pool() { return *m_pool; }

  // Counters mirrored by the network thread for tests and diagnostics (any thread, racy glance).
  struct Stats {
    int64_t httpRequestsMade = 0, httpRequestsIdle = 0;
    int64_t httpResponsesMade = 0, httpResponsesIdle = 0;
    int64_t running = 0, waiters = 0;
    int64_t resets = 0, flushes = 0;
    // One-second checks run so far, and that count as of the thread's last fall into sleep (with
    // the queue empty): equal values mean everything the last check set off has been handled.
    int64_t checks = 0, idleAtCheck = -1;
    int64_t messages = 0;  // messages handled so far
  };
  Stats GetStats() const;

  // --- network thread (handlers get the key; each also checks the thread) ---
  int32_t HandleMode(NetworkThreadKey) const { return m_handleMode; }
  void SendRequest(NetworkThreadKey, BaseRequest* req);
  BaseRequest* GetRunningRequest(NetworkThreadKey, uint64_t id, const RemotingCall* call = nullptr);
  void AbortAllRequests(NetworkThreadKey, std::string_view msg);
  void CloseServicePoint(NetworkThreadKey, const Uri& uri);
  void PendingMessagesCheck(NetworkThreadKey);
  // Appends the message to the pending messages (posted again at the next one-second check).
  void Defer(NetworkThreadKey, Brindle::List::SlistLinker* message);
  // Posts the message again now or, while requests run, the moment the last one is released.
  void PostAgainWhenIdle(NetworkThreadKey, Brindle::List::SlistLinker* marker);
  HttpResponseCtx* CreateHttpResponseCtx(NetworkThreadKey);
  void ReleaseHttpResponseCtx(NetworkThreadKey, HttpResponseCtx* resp);
  // The network thread's checker, for the objects that belong to it (requests, channels).
  const engine::ThreadChecker& NetworkThreadChecker() const { return m_networkThreadCheck; }

 private:
  using MessageQueue = Brindle::List::FlushQueue<Brindle::List::SlistLinker>;
  using MessageList = Brindle::List::SlistQueue<Brindle::List::SlistLinker>;
  using RequestList = Brindle::List::DlistQueue<BaseRequest, RequestLinks>;
  using RequestPool = Brindle::List::SlistQueue<BaseRequest, RequestLinks>;

  void NetworkThreadProc();
  void FinalDrain();
  // While answers are with the caller, or right after it pushed: watches the queue's mark for as
  // long as the caller has lately taken to answer (bounded), polling the loop meanwhile when
  // exchanges run. Returns what ended it.
  enum class SpinEnd { Nothing, Push, LoopWork };
  SpinEnd SpinForCaller();
  // The caller's answer time: from the delivery that it had to see to its next push.
  void NoteCallerPush(int64_t pushedNs);
  static int64_t SteadyNs();
  // A moving average of recent samples, each clamped so that one long pause (a frame, a
  // breakpoint) does not switch a spin off for long.
  static int64_t Average(int64_t average, int64_t sample);
  // Blocks in the loop's wait for at most `limit` unless a message came meanwhile (the queue is
  // then no longer marked empty); true when the wait ran a handler.
  bool BlockInLoop(std::chrono::nanoseconds limit);
  // True when every message of the list only starts an exchange or returns an answer's record.
  static bool OnlyNewExchanges(const Brindle::List::SlistLinker* list);
  // Finishes the requests that ended on this thread since the last call; true if there were any.
  bool DrainFinished();
  void HandleMessages(Brindle::List::SlistLinker* list);
  void CommonCheck();
  void RunningRequestsCheck();
  void ReleaseRequest(BaseRequest* req, RequestPool& pool);
  void RegisterCoreHandlers();
  static NetworkThreadKey Key() { return NetworkThreadKey(); }
  // Logs and refuses configuration once the network thread owns what it touches.
  bool CheckConfiguring(std::string_view what) const;
  void PublishStats();

  // HTTP handlers (NetworkClientHttp.cpp).
  HttpRequest* CreateHttpRequest(HttpRequestCtx* reqCtx, ChannelInfo* info, ChannelStatistic* best);
  void SendHttpRequest(HttpRequestCtx* reqCtx);
  void FinishHttpRequest(HttpRequest* req);
  void RestartHttpRequest(HttpRequest* req);
  void CloseHttpRequest(HttpRequest* req);
  void AbortHttpRequest(HttpRequestCtx* reqCtx, ResultCode rcode, std::string_view msg, std::string_view key);
  void NotifyHttpResponse(HttpResponseCtx* resp);
  void WaitHttpRequest(HttpAsyncResult* result);
  void NowaitHttpRequest(HttpAsyncResult* result);
  void RegisterWaiter(HttpAsyncResult* result);
  void AbortRemotingCall(AbortCtx* ctx);

  // Flush and reset.
  void PrepareFlushRequests(FlushAsyncResult* marker);
  void CheckFlushRequests(FlushAsyncResult* marker);
  void PrepareCloseSockets();
  void CheckCloseSockets();

  // Records, pings and lookups (NetworkClientDomain.cpp).
  void RegisterDomainHandlers();
  void Record(ResultCode rcode, std::string_view error, uint64_t msgId, const ReportCtx& report);
  void RecordShort(ResultCode rcode, std::string_view error, uint64_t msgId, std::string_view url, std::string_view key);
  void ChannelStatusCheck();
  void Ping(std::string_view url, std::string_view method, ChannelInfo* channel, ChannelStatistic* stat, bool toSend);
  void PingCheck();
  void PingRequestCheck();
  void SendStartupPings();
  bool OnNetworkThread() const { return m_networkThreadCheck.OnOwnerThread(); }

  // UDP (NetworkClientUdp.cpp).
  void RegisterUdpHandlers();
  UdpResponseCtx* CreateUdpResponseCtx();
  void ReleaseUdpResponseCtx(UdpResponseCtx* resp);
  void NotifyUdpResponse(UdpResponseCtx* resp);
  void AnswerUdpRequest(UdpRequestCtx* reqCtx, ResultCode rcode, std::string_view msg);
  UdpChannel* CreateUdpChannel(const std::string& url, ChannelInfo* info, ChannelStatistic* best);
  void SendUdpRequest(UdpRequestCtx* reqCtx);
  void FinishUdpRequest(UdpRequest* req, bool mayRetry);
  void MatchUdpResponse(UdpPackage* pkg);
  void CheckUdpChannel(UdpChannel* channel);
  void UdpChannelsCheck();
  void CloseUdpChannels();
  std::map<std::string, std::unique_ptr<UdpChannel>> m_udpChannels;
  std::vector<std::unique_ptr<UdpChannel>> m_closedUdpChannels;
  std::deque<std::unique_ptr<UdpRequest>> m_udpRequests;
  std::deque<std::unique_ptr<UdpResponseCtx>> m_udpResponseRecords;
  Brindle::List::SlistQueue<BaseRequest, RequestLinks> m_udpRequestPool;
  Brindle::List::SlistQueue<Brindle::List::SlistLinker> m_udpResponsePool;

  struct PingSlot {
    std::unique_ptr<HttpRequestCtx> ctx;
    ChannelInfo* channel = nullptr;
    ChannelStatistic* stat = nullptr;
    bool queued = false;
  };
  std::deque<std::unique_ptr<PingSlot>> m_pingSlots;
  std::deque<PingSlot*> m_pingRequests;
  std::deque<PingSlot*> m_startupPings;  // made during configuration; sent when the thread starts
  std::unique_ptr<RecordQueue> m_records, m_channelRecords;
  std::atomic<bool> m_recordsOn{false};
  bool m_recordAll = false;

  NetworkClientOptions m_options;
  std::atomic<int32_t> m_runningState{RunningStateNone};
  int32_t m_handleMode = HandleModeRun;

  // Any thread pushes; the network thread consumes.
  MessageQueue m_waitingMessages;
  // Posters inside Notify right now, and whether the queue has been closed for good: the final
  // drain waits for the posters so nothing is pushed after it.
  std::atomic<int32_t> m_posters{0};
  std::atomic<bool> m_closed{false};
  std::atomic<bool> m_asleep{false};
  // True while the network thread is (about to be) blocked in the loop's wait: only then does a
  // poster that displaced the empty mark need to wake it. A spinning or busy thread sees the push.
  std::atomic<bool> m_blocking{false};

  MessageList m_pendingMessages;
  MessageList m_finished;  // requests that ended on the network thread, finished in the same turn
  MessageList m_idleMarkers;  // completion markers waiting for the running count to reach 0
  std::unordered_map<std::type_index, std::array<Handler, 4>> m_messageHandlers;  // by HandleMode
  // Network thread: the rows of the last types seen, by type_info address (hashing a type_index
  // hashes its name, a strlen and a hash per message).
  struct HandlerCacheEntry {
    const std::type_info* type = nullptr;
    const std::array<Handler, 4>* row = nullptr;
  };
  std::array<HandlerCacheEntry, 8> m_handlerCache{};
  std::array<RequestList, 8> m_runningRequests;
  int32_t m_totalRunningRequests = 0;
  std::map<uint64_t, HttpAsyncResult*> m_waitingHttpAsyncResults;
  ParseMessageIdFn m_parseMessageId = [](const BufferBlock&) -> uint64_t { return 0; };

  // Network thread pushes; the main thread drains.
  MessageQueue m_httpResponses;
  int64_t m_withCaller = 0;     // answers queued for the caller and not yet released
  // The first delivery since the caller last pushed (steady-clock ns; 0: none outstanding), a
  // moving average of how long the caller then took to push (the spin's measure).
  int64_t m_deliveredNs = 0;
  int64_t m_callerAnswerNs = 0;  // starts at "at once": the first answers correct it
  int64_t m_wakeLatencyNs = 0;   // from a poster's stamp to this thread running; 0: no spin yet
  int64_t m_flushNs = 0;         // when this turn's messages were taken
  int64_t m_lastReleaseNs = 0;   // the turn that last took a released answer back
  // Stamped by the poster that wakes the blocked thread: when its push landed.
  std::atomic<int64_t> m_wakePostedNs{0};
  AutoResetEvent m_responseQueued;  // set when a push displaces the drainer's empty mark
  std::atomic<int64_t> m_responsePostedNs{0};  // when that push landed (steady-clock ns)
  // The drainer's: moving averages of how long WaitHttpResponse waited for an answer, and of how
  // long its wake-up took when it slept (0: not measured yet, no spin).
  int64_t m_drainWaitNs = 0;
  int64_t m_drainWakeNs = 0;
  MessageQueue m_udpResponses;

  std::atomic<uint64_t> m_sequence{0};
  TickCounter m_timer;
  DnsCache m_dnsCacher;
  RequestPool m_httpRequestPool;
  MessageList m_httpResponsePool;
  int64_t m_idleHttpRequests = 0;
  int64_t m_idleHttpResponses = 0;
  // Owners of every request and response object ever made; the pools and queues only link them.
  std::deque<std::unique_ptr<HttpRequest>> m_httpRequests;
  std::deque<std::unique_ptr<HttpResponseCtx>> m_httpResponseRecords;
  NetworkChangeCtx m_networkChecker;

  uint64_t m_lastCheckWithOneSec, m_lastCheckWithTenSec, m_lastCheckWithOneMin, m_lastCheckWithFiveMin;
  uint64_t m_lastCheckNetworkChange;
  uint64_t m_networkChangeInterval = 0;

  std::unique_ptr<io::IoPool> m_pool;
  std::unique_ptr<io::EventLoop> m_loop;  // run by the network thread: curl's sockets and timers
  std::unique_ptr<io::HttpClient> m_http;
  std::unique_ptr<io::NetworkWatcher> m_watcher;
  int m_watcherSubscription = -1;
  std::thread m_networkThread;
  engine::ThreadChecker m_networkThreadCheck;              // bound when the thread starts
  engine::ThreadChecker m_httpDrainCheck, m_udpDrainCheck;  // the one consumer of each response queue

  struct AtomicStats {
    std::atomic<int64_t> httpRequestsMade{0}, httpRequestsIdle{0}, httpResponsesMade{0}, httpResponsesIdle{0};
    std::atomic<int64_t> running{0}, waiters{0}, resets{0}, flushes{0};
    std::atomic<int64_t> checks{0}, idleAtCheck{-1}, messages{0};
  } m_stats;
};

}  // namespace NetLib
