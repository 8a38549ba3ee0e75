/*
 * Carries HTTP requests from creation to recycling over one network client. A record comes from a
 * pool and gets its id; its response returns through Update to Deliver, where the record's hooks
 * run first and then its callback, whose result decides whether the record goes back to the pool.
 * Containers own the records, readers and writers, while the pools only link plain pointers to
 * idle ones. The id sequence continues from the preferences at start and is reserved there in
 * blocks. After Destroy the client object remains, but Update and FlushRequests do nothing.
 */
#include "net/NetLibManager.h"

#include <atomic>

#include "net/ResponseCallback.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/HttpResponseCtx.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Trace.h"
#include "platform/io/Interfaces.h"

namespace net {

using NetLib::HttpRequestCtx;
using NetLib::HttpResponseCtx;

namespace {
// A plain pointer without ownership: Create registers it and Destroy, which the destructor also
// runs, takes it out again.
std::atomic<NetLibManager*> g_instance{nullptr};
}  // namespace

NetLibManager* NetLibManager::Instance() { return g_instance.load(std::memory_order_acquire); }

std::shared_ptr<NetLibManager> NetLibManager::Create(NetLibManagerOptions options) {
  if (Instance() != nullptr) {
    engine::Log::Warning("NetLibManager: a manager lives already; the new one is not made");
    return nullptr;
  }
  auto manager = std::make_shared<NetLibManager>(std::move(options));
  NetLibManager* none = nullptr;
  // Two callers can both pass the check above; the exchange lets one of them register, and the
  // other's manager is dropped on return.
  if (!g_instance.compare_exchange_strong(none, manager.get())) return nullptr;
  if (!manager->Start()) {
    // Destroy also undoes the registration, so a later Create can try again after a failed start.
    manager->Destroy();
    return nullptr;
  }
  return manager;
}

NetLibManager::NetLibManager(NetLibManagerOptions options) : m_options(std::move(options)) {}

NetLibManager::~NetLibManager() { Destroy(); }

bool NetLibManager::Start() {
  if (NetLib::NetworkClient::Instance() != nullptr) {
    engine::Log::Error("NetLibManager: another network client runs; not started");
    return false;
  }
  m_client = std::make_unique<NetLib::NetworkClient>(m_options.client);
  const ServerTable& table = m_options.table;
  const std::string testServer = engine::PlayerPrefs::GetString(SelectedServer, table.defaultTestServer);
  // Remembers the first service that loaded each channel. The views point into m_options.table,
  // which outlives this map.
  std::unordered_map<const NetLib::ChannelInfo*, std::string_view> loaded;
  for (const ServerEntry& e : table.services) {
    std::vector<std::string> configs = table.ConfigsFor(e, m_options.testMode, testServer);
    // One mode for each base URL, so the two lists passed to LoadUriConfig have equal length.
    std::vector<NetLib::WorkingMode> modes(configs.size(), NetLib::WorkingMode::Basic);
    NetLib::ChannelInfo* info = m_client->LoadUriConfig(e.url, configs, modes);
    // A channel is configured once: a second service on the same scheme, host and port would
    // have its base URLs ignored without a word.
    if (auto [it, fresh] = loaded.emplace(info, e.name); !fresh) {
      engine::Log::Warningf("NetLibManager: service {} ({}) has the logical URL of service {}; its base URLs are ignored",
                            e.name, e.url, it->second);
      continue;
    }
    if (info->GetBestChannel() == nullptr) {
      engine::Log::Warningf("NetLibManager: service {} ({}) has no usable base URL", e.name, e.url);
    }
  }
  if (!m_options.testMode) {
    for (const PingTarget& p : table.pings) m_client->SetPingUrl(p.url, p.method);
  }
  m_client->EnableRecords(false);
  m_client->SetNetworkCheckInterval(m_options.networkChangeIntervalMs);
  // The preference is a signed int, so the id passes through uint32_t both ways: 3000000000 is
  // stored as -1294967296 and read back as 3000000000.
  const uint32_t stored = static_cast<uint32_t>(engine::PlayerPrefs::GetInt(MessageIdKey, 0));
  m_client->SetMessageId(stored);
  if (m_options.parseMessageId) m_client->SetParseMessageId(m_options.parseMessageId);
  // Nothing above the stored id is reserved yet, so the first larger id makes GenerateMessageId
  // save a new block.
  m_reservedUpTo = stored;
  if (m_options.watchNetwork) {
    std::string error;
    // A failed interface watch is only a warning; the client still starts without it.
    if (!m_client->EnableNetworkCheck(&error)) engine::Log::Warningf("NetLibManager: no interface watch ({})", error);
  }
  return m_client->Startup();
}

void NetLibManager::Destroy() {
  // The flag is set before any work, so a second call, such as the one from the destructor after
  // an explicit Destroy, returns at once.
  if (m_destroyed) return;
  m_destroyed = true;
  if (m_client) {
    m_client->Shutdown();
    // What was answered during shutdown reaches no script.
    m_client->HandleHttpResponse([](HttpResponseCtx& r) { r.Release(); });
    m_client->HandleUdpResponse([](Brindle::List::SlistLinker& m) { static_cast<NetLib::UdpResponseCtx&>(m).Release(); });
  }
  m_hooks.clear();
  m_waits.clear();
  // Clears the registration only if it is this manager's; one that lost the race in Create must
  // leave the winner's pointer alone.
  NetLibManager* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

uint64_t NetLibManager::GenerateMessageId() {
  const uint64_t id = m_client->GetMessageId();
  // With a reserve of 64 and ids reserved up to 100, id 101 saves 164 (101 + 64 - 1), and ids 102
  // to 164 then need no save. A reserve of 0 counts as 1, which saves for every new id.
  if (id > m_reservedUpTo) {
    // Reserve the next block before handing out the first of it: after a crash the next run
    // starts above every id this one may have used.
    m_reservedUpTo = id + (m_options.idReserve == 0 ? 1 : m_options.idReserve) - 1;
    engine::PlayerPrefs::SetInt(MessageIdKey, static_cast<int32_t>(static_cast<uint32_t>(m_reservedUpTo)));
    if (!engine::PlayerPrefs::Save()) {
      engine::Log::Errorf("NetLibManager: the message id could not be saved; ids may repeat after a crash");
    }
  }
  return id;
}

HttpRequestCtx* NetLibManager::CreateHttpRequest(uint64_t messageId, std::string_view url, std::string_view method,
                                                 uint32_t timeoutMs) {
  HttpRequestCtx* req;
  // The pool is last in, first out, so a record released a moment ago is the next one handed out;
  // a pointer kept past the release may then name another request.
  if (!m_requestPool.IsEmpty()) {
    req = static_cast<HttpRequestCtx*>(m_requestPool.PopHead());
    req->Next = nullptr;
    --m_requestsIdle;
  } else {
    auto owned = std::make_shared<HttpRequestCtx>();
    req = owned.get();
    // Releasing does not erase this entry, so the address stays valid while the record is idle and
    // Owner still finds it.
    m_requests.emplace(req, std::move(owned));
  }
  req->MessageId = messageId;
  req->Url.assign(url);
  req->Method.assign(method);
  req->TimeoutMs = timeoutMs;
  return req;
}

HttpRequestCtx* NetLibManager::CreateHttpRequest(std::string_view url, std::string_view method, uint32_t timeoutMs) {
  return CreateHttpRequest(GenerateMessageId(), url, method, timeoutMs);
}

std::shared_ptr<HttpRequestCtx> NetLibManager::Owner(const HttpRequestCtx* reqCtx) const {
  auto it = m_requests.find(reqCtx);
  return it == m_requests.end() ? nullptr : it->second;
}

void NetLibManager::ReleaseHttpRequest(HttpRequestCtx* reqCtx) {
  if (reqCtx == nullptr || m_requests.count(reqCtx) == 0) {
    engine::Log::Error("NetLibManager.ReleaseHttpRequest: not a request record of this manager");
    return;
  }
  if (reqCtx->InFlight()) {
    engine::Log::Errorf("NetLibManager.ReleaseHttpRequest: request {} (id {}) is on its way; not released", reqCtx->Url,
                        reqCtx->MessageId);
    return;
  }
  // A record already in the pool is its tail or has a successor there: a second release would
  // link it twice.
  for (auto* p = m_requestPool.Head; p; p = p->Next) {
    if (p == reqCtx) {
      engine::Log::Warningf("NetLibManager.ReleaseHttpRequest: request {} was released already", reqCtx->Url);
      return;
    }
  }
  reqCtx->ResetForReuse();
  // Hooks belong to one use of the record. Left in the map, they would be found by HooksOf for the
  // next request that gets the same record.
  m_hooks.erase(reqCtx);
  reqCtx->TimeoutMs = 0;
  reqCtx->MessageId = 0;
  m_requestPool.PushHead(reqCtx);
  ++m_requestsIdle;
}

// Returns whether the record may be recycled. That is the callback's own answer, or true when
// there is no callback or it throws, so a failing script does not keep the record out of the pool.
// The exception is caught inside the lambda and so does not unwind through m_scope.
bool NetLibManager::CallCallback(HttpRequestCtx& reqCtx, HttpResponseCtx& resp) {
  ResponseCallback* cb = AsResponseCallback(reqCtx.UserCtx);
  if (cb == nullptr) return true;
  auto keepAlive = reqCtx.UserCtx;  // the callback may replace UserCtx
  bool recycle = true;
  auto call = [&] {
    try {
      recycle = cb->Call(resp);
    } catch (const std::exception& e) {
      engine::Log::Errorf("NetLibManager: a response callback of {} failed: {}", reqCtx.Url, e.what());
      recycle = true;
    }
  };
  if (m_scope) m_scope(call);
  else call();
  return recycle;
}

// The callback is told through a local Abort response, which is gone once this method returns, so
// it must not be kept. If the callback answers false, the record stays out of the pool until
// someone releases it.
void NetLibManager::DiscardHttpRequest(HttpRequestCtx* reqCtx) {
  if (reqCtx == nullptr) return;
  if (AsResponseCallback(reqCtx->UserCtx) != nullptr) {
    HttpResponseCtx resp(*m_client);
    resp.ReqCtx = reqCtx;
    resp.Rcode = NetLib::ResultCode::Abort;
    resp.ErrorMsg = "This request is discarded";
    if (!CallCallback(*reqCtx, resp)) return;
  }
  ReleaseHttpRequest(reqCtx);
}

void NetLibManager::Deliver(HttpResponseCtx& resp) {
  HttpRequestCtx* reqCtx = resp.ReqCtx;
  ++m_delivered;
  if (reqCtx != nullptr) engine::Trace::AsyncEnd("HTTP request", "network", reqCtx->MessageId);
  if (reqCtx != nullptr && m_requests.count(reqCtx) != 0) {
    // The finish hooks must come before the callback and the release, since ReleaseHttpRequest
    // erases the record's hooks. A record this manager did not make skips all of this, but its
    // response is still released below.
    FinishHooks(reqCtx, resp);
    if (CallCallback(*reqCtx, resp)) ReleaseHttpRequest(reqCtx);
  }
  resp.Release();
}

int NetLibManager::Update() {
  if (!m_client || m_destroyed) return 0;
  int n = 0;
  // Hook events of running requests go out before any response is delivered, so a request's
  // progress is seen ahead of its end. The count returned covers HTTP and UDP deliveries, not hook
  // events.
  PumpHooks();
  if (!m_waits.empty()) FinishCompletedWaits();
  m_client->HandleHttpResponse([&](HttpResponseCtx& r) {
    Deliver(r);
    ++n;
  });
  n += DeliverUdp();
  return n;
}

void NetLibManager::FlushRequests() {
  if (!m_client || m_destroyed) return;
  // Update runs even when there is no handle to wait for, so responses already finished are still
  // delivered.
  if (auto handle = m_client->FlushRequests(true)) handle->Wait();
  Update();
}

// Puts the records between brackets unchanged, without quoting or escaping: records a and b give
// [a,b]. No value and an empty list both give [].
std::string NetLibManager::Joined(std::optional<std::vector<std::string>> records) {
  std::string out = "[";
  if (records) {
    for (size_t i = 0; i < records->size(); ++i) {
      if (i) out.push_back(',');
      out.append((*records)[i]);
    }
  }
  out.push_back(']');
  return out;
}

std::string NetLibManager::GetRecords() { return m_client ? Joined(m_client->GetRecords()) : "[]"; }
std::string NetLibManager::GetChannelRecords() { return m_client ? Joined(m_client->GetChannelRecords()) : "[]"; }

HttpBufferReader* NetLibManager::CreateHttpReader(HttpResponseCtx* respCtx) {
  HttpBufferReader* r;
  if (!m_readerPool.IsEmpty()) {
    r = m_readerPool.PopHead();
    r->Next = nullptr;
  } else {
    m_readers.push_back(std::make_shared<HttpBufferReader>());
    r = m_readers.back().get();
  }
  r->Init(respCtx);
  return r;
}

void NetLibManager::ReleaseHttpReader(HttpBufferReader* reader) {
  if (reader == nullptr) return;
  for (auto* p = m_readerPool.Head; p; p = p->Next) {
    if (p == reader) return;  // released twice
  }
  // Cleared on release rather than on reuse, so an idle reader does not hold on to the response it
  // was reading.
  reader->Clear();
  m_readerPool.PushHead(reader);
}

HttpBufferWriter* NetLibManager::CreateHttpWriter(HttpRequestCtx* reqCtx, int32_t size) {
  HttpBufferWriter* w;
  if (!m_writerPool.IsEmpty()) {
    w = m_writerPool.PopHead();
    w->Next = nullptr;
  } else {
    m_writers.push_back(std::make_shared<HttpBufferWriter>());
    w = m_writers.back().get();
  }
  // A writer that cannot be set up goes straight back to the pool, so the caller gets null and has
  // nothing to release.
  if (!w->Init(reqCtx, size)) {
    m_writerPool.PushHead(w);
    return nullptr;
  }
  return w;
}

void NetLibManager::ReleaseHttpWriter(HttpBufferWriter* writer) {
  if (writer == nullptr) return;
  for (auto* p = m_writerPool.Head; p; p = p->Next) {
    if (p == writer) return;
  }
  writer->Clear();
  m_writerPool.PushHead(writer);
}

bool NetLibManager::CheckNetworkChanged() {
  const int status = static_cast<int>(io::GetReachability());
  const bool changed = status != static_cast<int>(io::Reachability::NotReachable) && status != m_lastNetworkStatus;
  // The status is stored even when unreachable, so losing a network and regaining the same kind
  // reports a change: false while it is gone, true on its return.
  m_lastNetworkStatus = status;
  return changed;
}

NetLibManager::Stats NetLibManager::GetStats() const {
  Stats s;
  s.requestsMade = m_requests.size();
  s.requestsIdle = m_requestsIdle;
  s.readersMade = m_readers.size();
  s.writersMade = m_writers.size();
  s.delivered = m_delivered;
  return s;
}

}  // namespace net
