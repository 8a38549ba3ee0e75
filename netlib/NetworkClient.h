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
#include "netlib/AutoResetEvent.h"
#include "netlib/BaseRequest.h"
#include "netlib/BufferBlock.h"
#include "netlib/DlistQueue.h"
#include "netlib/DnsCache.h"
#include "netlib/FlushQueue.h"
#include "netlib/NetworkChangeCtx.h"
#include "netlib/SlistQueue.h"
#include "netlib/TickCounter.h"
#include "platform/io/HttpClient.h"
#include "platform/io/IoPool.h"
#include "platform/io/NetworkWatcher.h"

namespace NetLib {

class HttpRequest;
class HttpRequestCtx;
class HttpResponseCtx;
class HttpAsyncResult;
class AbortCtx;

struct NetworkClientOptions {
  std::shared_ptr<TickSource> ticks = TickSource::System();
  unsigned ioThreads = 2;
  // Process-wide HTTP options; the defaults are the library's (4 connections per endpoint, no
  // 100-continue, no Nagle delay, deflate only). Tests set caFile to their own CA.
  io::HttpClientOptions http = {};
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

  using Handler = std::function<void(Brindle::List::SlistLinker*)>;
  using Handlers = std::array<Handler, 4>;  // indexed by HandleMode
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
  void Wake() { m_requestInQueue.Set(); }
  int32_t RunningState() const { return m_runningState.load(std::memory_order_acquire); }
  // A racy glance for tests and diagnostics: the thread sleeps and nothing has been posted since it
  // fell asleep (work still running on the I/O threads may post at any moment).
  bool IsIdle() const { return m_asleep.load(std::memory_order_acquire) && m_waitingMessages.IsMarked(); }

  // --- configuration, before Startup ---
  void SetParseMessageId(ParseMessageIdFn parse) { m_parseMessageId = std::move(parse); }
  void SetNetworkCheckInterval(uint64_t intervalMs) { m_networkChangeInterval = intervalMs; }
  DnsCache& DnsCacher() { return m_dnsCacher; }
  // Adds or replaces the handlers of one message type (the kinds of later layers register here).
  void RegisterHandlers(std::type_index type, Handlers handlers);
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
  void HandleUdpResponse(const std::function<void(Brindle::List::SlistLinker&)>& handler);

  io::HttpClient& Http() { return *m_http; }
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

  // --- network thread ---
  int32_t HandleMode() const { return m_handleMode; }
  void SendRequest(BaseRequest* req);
  BaseRequest* GetRunningRequest(uint64_t id, const RemotingCall* call = nullptr);
  void AbortAllRequests(std::string_view msg);
  void CloseServicePoint(const Uri& uri);
  void PendingMessagesCheck();
  HttpResponseCtx* CreateHttpResponseCtx();
  void ReleaseHttpResponseCtx(HttpResponseCtx* resp);

 private:
  using MessageQueue = Brindle::List::FlushQueue<Brindle::List::SlistLinker>;
  using MessageList = Brindle::List::SlistQueue<Brindle::List::SlistLinker>;
  using RequestList = Brindle::List::DlistQueue<BaseRequest, RequestLinks>;
  using RequestPool = Brindle::List::SlistQueue<BaseRequest, RequestLinks>;

  void NetworkThreadProc();
  // True when a producer pushed within a short spin (the queue's empty mark is gone).
  bool SpinForPush();
  void FinalDrain();
  void HandleMessages(Brindle::List::SlistLinker* list);
  void CommonCheck();
  void RunningRequestsCheck();
  void ReleaseRequest(BaseRequest* req, RequestPool& pool);
  // Re-posts a completion marker now, or parks it until the last running request is released.
  void PostAgainWhenIdle(Brindle::List::SlistLinker* marker);
  void RegisterCoreHandlers();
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
  void Defer(Brindle::List::SlistLinker* message) { m_pendingMessages.PushTail(message); }

  // Flush and reset.
  void PrepareFlushRequests(FlushAsyncResult* marker);
  void CheckFlushRequests(FlushAsyncResult* marker);
  void PrepareCloseSockets();
  void CheckCloseSockets();

  // Records and pings are layered on here later.
  void Record(ResultCode, std::string_view /*error*/, uint64_t /*msgId*/, const ReportCtx&) {}
  void RecordShort(ResultCode, std::string_view, uint64_t, std::string_view /*url*/, std::string_view /*key*/) {}

  NetworkClientOptions m_options;
  std::atomic<int32_t> m_runningState{RunningStateNone};
  int32_t m_handleMode = HandleModeRun;

  // Any thread pushes; the network thread consumes.
  MessageQueue m_waitingMessages;
  AutoResetEvent m_requestInQueue;
  // Posters inside Notify right now, and whether the queue has been closed for good: the final
  // drain waits for the posters so nothing is pushed after it.
  std::atomic<int32_t> m_posters{0};
  std::atomic<bool> m_closed{false};
  std::atomic<bool> m_asleep{false};

  MessageList m_pendingMessages;
  MessageList m_idleMarkers;  // completion markers waiting for the running count to reach 0
  std::unordered_map<std::type_index, Handlers> m_messageHandlers;
  std::array<RequestList, 8> m_runningRequests;
  int32_t m_totalRunningRequests = 0;
  std::map<uint64_t, HttpAsyncResult*> m_waitingHttpAsyncResults;
  ParseMessageIdFn m_parseMessageId = [](const BufferBlock&) -> uint64_t { return 0; };

  // Network thread pushes; the main thread drains.
  MessageQueue m_httpResponses;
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
  std::unique_ptr<io::HttpClient> m_http;
  std::unique_ptr<io::NetworkWatcher> m_watcher;
  int m_watcherSubscription = -1;
  std::thread m_networkThread;

  struct AtomicStats {
    std::atomic<int64_t> httpRequestsMade{0}, httpRequestsIdle{0}, httpResponsesMade{0}, httpResponsesIdle{0};
    std::atomic<int64_t> running{0}, waiters{0}, resets{0}, flushes{0};
    std::atomic<int64_t> checks{0}, idleAtCheck{-1}, messages{0};
  } m_stats;
};

}  // namespace NetLib
