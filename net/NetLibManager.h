// The manager through which scripts use the network library: configures the client with the
// server table, keeps the message-id sequence durable in the player preferences, hands finished
// responses to script callbacks once per frame (main thread only), and pools request records,
// readers and writers. One live manager per run (Instance).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/HttpBufferReader.h"
#include "net/HttpBufferWriter.h"
#include "net/MainThreadHooks.h"
#include "net/ResponseCallback.h"
#include "net/ServerTable.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/NetworkClient.h"
#include "netlib/SlistQueue.h"
#include "netlib/UdpRecords.h"

namespace net {

struct NetLibManagerOptions {
  ServerTable table = ServerTable::FromSettings();
  bool testMode = false;           // the test-mode column of the table, no pings
  uint64_t networkChangeIntervalMs = 8000;
  bool watchNetwork = true;        // reset the network when interfaces change
  NetLib::NetworkClientOptions client = {};
  // Message ids are reserved this many at a time in the preferences (saved durably before any
  // of them is handed out), so an id is never handed out twice, even after a crash.
  uint32_t idReserve = 64;
  // Where UDP answers carry their message id (see ParseMessageIdLayout); empty: none, so UDP
  // answers are never matched to requests and arrive as unsolicited datagrams.
  NetLib::NetworkClient::ParseMessageIdFn parseMessageId;
};

class NetLibManager : public std::enable_shared_from_this<NetLibManager> {
 public:
  static constexpr std::string_view MessageIdKey = "MessageId";
  static constexpr std::string_view SelectedServer = "SelectedServer";

  // The live manager, or null.
  static NetLibManager* Instance();
  // Makes the manager and starts its client; null (logged) when one lives already. The caller
  // owns it (the host's module); scripts hold weak handles.
  static std::shared_ptr<NetLibManager> Create(NetLibManagerOptions options = {});
  // Stops the client (requests in flight end with Abort/"Release netlib"; their responses reach
  // no script) and clears Instance. Idempotent.
  void Destroy();
  ~NetLibManager();

  // --- main thread, scripts ---
  NetLib::HttpRequestCtx* CreateHttpRequest(uint64_t messageId, std::string_view url, std::string_view method, uint32_t timeoutMs);
  NetLib::HttpRequestCtx* CreateHttpRequest(std::string_view url, std::string_view method, uint32_t timeoutMs);
  void ReleaseHttpRequest(NetLib::HttpRequestCtx* reqCtx);
  void DiscardHttpRequest(NetLib::HttpRequestCtx* reqCtx);
  uint64_t GenerateMessageId();
  // Blocks until no request runs, then delivers every response at once.
  void FlushRequests();
  std::string GetRecords();
  std::string GetChannelRecords();
  HttpBufferReader* CreateHttpReader(NetLib::HttpResponseCtx* respCtx);
  void ReleaseHttpReader(HttpBufferReader* reader);
  HttpBufferWriter* CreateHttpWriter(NetLib::HttpRequestCtx* reqCtx, int32_t size);
  void ReleaseHttpWriter(HttpBufferWriter* writer);
  // True when the network is reachable and its kind differs from the last call's.
  bool CheckNetworkChanged();

  // --- main thread, scripts: UDP (answers matched by message id, delivered per frame) ---
  NetLib::UdpRequestCtx* CreateUdpRequest(uint64_t messageId, std::string_view url, uint32_t timeoutMs);
  NetLib::UdpRequestCtx* CreateUdpRequest(std::string_view url, uint32_t timeoutMs);
  void ReleaseUdpRequest(NetLib::UdpRequestCtx* reqCtx);
  // Datagrams that answer no request go to this callback in the per-frame step; null drops them.
  void SetUdpCallback(std::shared_ptr<ResponseCallback> callback) { m_udpCallback = std::move(callback); }
  std::shared_ptr<NetLib::UdpRequestCtx> Owner(const NetLib::UdpRequestCtx* reqCtx) const;

  // --- main thread, scripts: request hooks that run on the main thread ---
  // The hooks of a request record of this manager, installed on it at the first call (null for a
  // record of no manager). Released with the record.
  MainThreadHooks* HooksOf(NetLib::HttpRequestCtx* reqCtx);
  // The hooks a record has, or null; makes none.
  const MainThreadHooks* FindHooks(const NetLib::HttpRequestCtx* reqCtx) const;
  // Runs what has to happen on the main thread before a record is sent (a script's body
  // supplier). False (logged) when the record may not be sent.
  bool PrepareSend(NetLib::HttpRequestCtx* reqCtx);
  // A record with hooks was sent with its answer going to `handle` (WaitResponse): its last hook
  // events and its finish hook run once, on the main thread, as soon as the main thread sees the
  // handle completed (FinishWait from the handle's script rows) or at the next Update.
  void WatchWait(NetLib::HttpRequestCtx* reqCtx, const std::shared_ptr<NetLib::HttpAsyncResult>& handle);
  // The handle is seen completed: runs what WatchWait holds for it (once). Cheap when nothing waits.
  void FinishWait(const NetLib::HttpAsyncResult& handle);

  // --- main thread, the host ---
  // The per-frame step: every finished response to its callback, in arrival order. Returns how
  // many were delivered.
  int Update();
  NetLib::NetworkClient* Client() const { return m_client.get(); }
  // The owner of a record this manager made (for handing it to scripts), or null.
  std::shared_ptr<NetLib::HttpRequestCtx> Owner(const NetLib::HttpRequestCtx* reqCtx) const;
  // Runs around every script callback (the script bridge uses it to lend the response).
  using CallbackScope = std::function<void(const std::function<void()>&)>;
  void SetCallbackScope(CallbackScope scope) { m_scope = std::move(scope); }

  struct Stats {
    size_t requestsMade = 0, requestsIdle = 0, readersMade = 0, writersMade = 0;
    uint64_t delivered = 0;
  };
  Stats GetStats() const;

  explicit NetLibManager(NetLibManagerOptions options);  // use Create

 private:
  bool Start();
  void Deliver(NetLib::HttpResponseCtx& resp);
  // The UDP answers and datagrams, in arrival order (NetLibManagerUdp.cpp).
  int DeliverUdp();
  void DeliverUdp(NetLib::UdpResponseCtx& resp);
  // Hook events of running requests, and the last ones of a delivered response.
  void PumpHooks();
  void FinishHooks(NetLib::HttpRequestCtx* reqCtx, NetLib::HttpResponseCtx& resp);
  void RunFinish(const std::shared_ptr<MainThreadHooks>& hooks, NetLib::HttpResponseCtx& resp);
  // The waited records whose handles completed (or went away) since the last look.
  void FinishCompletedWaits();
  bool CallCallback(NetLib::HttpRequestCtx& reqCtx, NetLib::HttpResponseCtx& resp);
  std::string Joined(std::optional<std::vector<std::string>> records);

  NetLibManagerOptions m_options;
  std::unique_ptr<NetLib::NetworkClient> m_client;
  std::unordered_map<const NetLib::HttpRequestCtx*, std::shared_ptr<NetLib::HttpRequestCtx>> m_requests;
  Brindle::List::SlistQueue<Brindle::List::SlistLinker> m_requestPool;
  std::vector<std::shared_ptr<HttpBufferReader>> m_readers;
  std::vector<std::shared_ptr<HttpBufferWriter>> m_writers;
  Brindle::List::SlistQueue<HttpBufferReader> m_readerPool;
  Brindle::List::SlistQueue<HttpBufferWriter> m_writerPool;
  size_t m_requestsIdle = 0;
  uint64_t m_reservedUpTo = 0;
  int m_lastNetworkStatus = -1;
  uint64_t m_delivered = 0;
  CallbackScope m_scope;
  bool m_destroyed = false;
  std::unordered_map<const NetLib::UdpRequestCtx*, std::shared_ptr<NetLib::UdpRequestCtx>> m_udpRequests;
  Brindle::List::SlistQueue<Brindle::List::SlistLinker> m_udpRequestPool;
  std::shared_ptr<ResponseCallback> m_udpCallback;
  std::unordered_map<const NetLib::HttpRequestCtx*, std::shared_ptr<MainThreadHooks>> m_hooks;
  std::vector<std::shared_ptr<MainThreadHooks>> m_pumpScratch;  // reused: no allocation per frame
  // Records sent with WaitResponse whose hooks have not finished yet. Weak: a handle the script
  // let go, or hooks released with their record, leave nothing to run.
  struct WaitedHooks {
    const NetLib::HttpAsyncResult* key = nullptr;
    std::weak_ptr<NetLib::HttpAsyncResult> handle;
    const NetLib::HttpRequestCtx* reqCtx = nullptr;
    std::weak_ptr<MainThreadHooks> hooks;
  };
  std::vector<WaitedHooks> m_waits;
};

}  // namespace net
