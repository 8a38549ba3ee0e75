/*
 * Exposes the network manager, its request and response records and their buffers to scripts, and
 * decides how long a script's handle to them stays good. Request records are looked up in the
 * manager and given out as weak handles; body blocks and the responses passed to callbacks hang on
 * one shared lease, held only while a callback or hook runs. A script function set on a record is
 * wrapped in a C++ callback or hook that calls into Lua. The lease is a static without a lock, so
 * these paths belong to the main thread. An HTTP record is prepared by the manager before it is
 * sent or waited for.
 */
#include "net/NetExports.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/NetLibExtend.h"
#include "net/NetLibManager.h"
#include "netlib/BufferBlock.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/UdpRecords.h"
#include "platform/script/ClassBinding.h"
#include "platform/script/EnumBinding.h"
#include "platform/script/LuaRef.h"
#include "platform/engine/Log.h"

using NetLib::BufferBlock;
using NetLib::HttpAsyncResult;
using NetLib::HttpRequestCtx;
using NetLib::HttpResponseCtx;
using NetLib::RemotingBack;
using NetLib::RemotingCall;
using NetLib::ResultCode;
using NetLib::UdpRequestCtx;
using NetLib::UdpResponseCtx;

namespace {
// Body blocks and responses belong to the network records, not to scripts: a script reaches
// them only while a response callback runs (the lease), and a reference it keeps is null after.
std::shared_ptr<char>& Lease() {
  // Empty means that nothing is lent right now. What counts is the control block: weak handles
  // made on it expire when this pointer is reset, and the char is just something to own.
  static std::shared_ptr<char> lease;
  return lease;
}
}  // namespace

namespace script {

// Blocks and responses: lent, pushed as handles that go null when the lease ends.
template <typename T>
struct LeasedPolicy {
  static void Push(lua_State* L, T* p) {
    // Outside a lease there is nothing to tie a handle to, so a script that reads a block then,
    // such as Bodys of a request outside any callback, gets nil rather than an error.
    if (p == nullptr || !Lease()) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<T>(L);
    // The aliasing constructor makes a pointer to p that shares ownership of the lease alone, so
    // dropping it does not delete p. The weak copy stored below expires with the lease, even if p
    // itself lives on.
    std::shared_ptr<T> alias(Lease(), p);
    detail::PushBox<detail::WeakBox<T>>(L, cls, p, std::weak_ptr<T>(alias), p);
  }
};

// Request records are the manager's: scripts hold weak handles, null once the manager is gone.
template <typename T>
struct ManagerOwnedPolicy {
  static void Push(lua_State* L, T* p) {
    net::NetLibManager* m = net::NetLibManager::Instance();
    // The raw pointer is exchanged for the manager's shared one. A null p, no live manager, or a
    // record the manager has no owner for all end in nil.
    std::shared_ptr<T> owner = m && p ? m->Owner(p) : nullptr;
    if (!owner) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<T>(L);
    // Only a weak pointer goes into the box, so a script that keeps the handle does not keep the
    // record alive; the local owner ends with this call.
    detail::PushBox<detail::WeakBox<T>>(L, cls, p, std::weak_ptr<T>(owner), p);
  }
};

// These specializations pick the policy by type: pointers to blocks and responses go through the
// lease, pointers to request records through the manager. A new record type needs its own line
// here to follow either rule.
template <>
struct HandlePolicy<BufferBlock, void> : LeasedPolicy<BufferBlock> {};
template <>
struct HandlePolicy<HttpResponseCtx, void> : LeasedPolicy<HttpResponseCtx> {};
template <>
struct HandlePolicy<UdpResponseCtx, void> : LeasedPolicy<UdpResponseCtx> {};
// The lease plays no part for request records, so scripts may keep these handles from one frame to
// the next.
template <>
struct HandlePolicy<HttpRequestCtx, void> : ManagerOwnedPolicy<HttpRequestCtx> {};
template <>
struct HandlePolicy<UdpRequestCtx, void> : ManagerOwnedPolicy<UdpRequestCtx> {};

}  // namespace script

namespace {

// Runs f with the records lent to scripts for its duration (nested calls share the outer lease).
template <typename F>
void WithLease(F&& f) {
  // Only the outermost call makes and drops the lease. When a callback sets off another one, the
  // inner call finds a lease and leaves it alone, so the outer callback's response handle is still
  // good when the inner call returns.
  const bool outer = !Lease();
  if (outer) Lease() = std::make_shared<char>();
  f();
  if (outer) Lease().reset();
}

// A script function as a response callback: called on the main thread with the response lent
// for the call; nil or no answer means "recycle", false keeps the request record.
class LuaResponseCallback final : public net::ResponseCallback {
 public:
  explicit LuaResponseCallback(script::LuaFunction fn) : m_fn(std::move(fn)) {}
  bool Call(HttpResponseCtx& response) override {
    // The nesting rule of WithLease written out: the lease has to stand before the borrowed
    // response is built on it, and is dropped only after the script has returned.
    const bool outer = !Lease();
    if (outer) Lease() = std::make_shared<char>();
    std::optional<bool> answer = m_fn.Invoke<bool>(script::Borrowed<HttpResponseCtx>{std::shared_ptr<HttpResponseCtx>(Lease(), &response)});
    if (outer) Lease().reset();
    return answer.value_or(true);
  }
  bool CallUdp(UdpResponseCtx& response) override {
    // Declared outside the lambda so that the answer outlives the lease; the borrowed response
    // does not.
    std::optional<bool> answer;
    WithLease([&] {
      answer = m_fn.Invoke<bool>(script::Borrowed<UdpResponseCtx>{std::shared_ptr<UdpResponseCtx>(Lease(), &response)});
    });
    return answer.value_or(true);
  }

 private:
  script::LuaFunction m_fn;
};

// An owned copy, so the vector stays good after the block behind s is gone.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::shared_ptr<void> LuaCallback(std::optional<script::LuaFunction> fn) {
  // A nil from the script and an empty function both give a null pointer, which in UserCtx stands
  // for no callback.
  if (!fn || !*fn) return nullptr;
  // Cast to the base class first and then erased to void. Readers cast the void pointer back to
  // ResponseCallback, which is valid only if exactly that base pointer was stored.
  return std::static_pointer_cast<net::ResponseCallback>(std::make_shared<LuaResponseCallback>(std::move(*fn)));
}

// The request hooks of a script run on the main thread (net::MainThreadHooks): these adapt Lua
// functions to them. The record's own handle is what a begin hook gets; received blocks and the
// response are lent for the call.
net::MainThreadHooks* HooksOf(HttpRequestCtx& r) {
  // Null when no manager is live or it gives no hooks for this record; the setters below then
  // return false without setting anything.
  net::NetLibManager* m = net::NetLibManager::Instance();
  net::MainThreadHooks* hooks = m ? m->HooksOf(&r) : nullptr;
  if (hooks == nullptr) engine::Log::Error("NetLib.HttpRequestCtx: hooks need a request record of the live NetLibManager");
  return hooks;
}

// The four setters share one pattern: find the hooks, clear the hook with nullptr when no function
// is given, otherwise wrap the function. The result is that of MainThreadHooks, which refuses a
// change while the record is on its way.
bool SetBeginHook(HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
  net::MainThreadHooks* hooks = HooksOf(r);
  if (hooks == nullptr) return false;
  if (!fn || !*fn) return hooks->SetBegin(nullptr);
  // The record is captured as a raw pointer and becomes a handle anew at each call through
  // ManagerOwnedPolicy, so a record the manager no longer owns reaches the script as nil.
  return hooks->SetBegin([f = std::move(*fn), req = &r] { WithLease([&] { f.Call(req); }); });
}

bool SetReadHook(HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
  net::MainThreadHooks* hooks = HooksOf(r);
  if (hooks == nullptr) return false;
  if (!fn || !*fn) return hooks->SetRead(nullptr);
  // Takes no lease of its own, since the supplier is handed no arguments. PrepareSend calls it for
  // one piece after another until it gives nothing.
  return hooks->SetRead([f = std::move(*fn)]() -> std::optional<std::string> {
    script::CallResult<std::string> got = f.TryInvoke<std::string>();
    // A Lua error has to become a throw here: returned as an empty value it would read as the end
    // of the body, and a cut-off body would go out as if it were whole.
    if (!got.Ok()) throw std::runtime_error(got.error.message);
    return got.value;
  });
}

bool SetWriteHook(HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
  net::MainThreadHooks* hooks = HooksOf(r);
  if (hooks == nullptr) return false;
  if (!fn || !*fn) return hooks->SetWrite(nullptr);
  return hooks->SetWrite([f = std::move(*fn)](const BufferBlock* block) {
    // The const is cast away because the handle policy is written for plain BufferBlock. The null
    // that marks the end of the body passes through LeasedPolicy and arrives as nil.
    WithLease([&] { f.Call(const_cast<BufferBlock*>(block)); });
  });
}

bool SetFinishHook(HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
  net::MainThreadHooks* hooks = HooksOf(r);
  if (hooks == nullptr) return false;
  if (!fn || !*fn) return hooks->SetFinish(nullptr);
  return hooks->SetFinish([f = std::move(*fn)](HttpResponseCtx& resp) {
    // The report is carried out of the lambda and the throw waits until WithLease has returned.
    // Thrown inside, it would skip the reset and leave the lease standing after the call.
    script::CallReport report;
    WithLease([&] {
      report = f.TryCall(script::Borrowed<HttpResponseCtx>{std::shared_ptr<HttpResponseCtx>(Lease(), &resp)});
    });
    if (!report.Ok()) throw std::runtime_error(report.error.message);
  });
}

// Asks FindHooks rather than HooksOf, so no error is logged: reading a hook property on a record
// without hooks is ordinary and gives false.
template <typename Get>
bool HasHook(HttpRequestCtx& r, Get get) {
  net::NetLibManager* m = net::NetLibManager::Instance();
  const net::MainThreadHooks* hooks = m ? m->FindHooks(&r) : nullptr;
  return hooks != nullptr && get(*hooks);
}

// Main-thread work before a record goes out (a script's body supplier), then the send itself.
bool SendRecord(RemotingCall& c) {
  // The cast tells the kinds apart: an HTTP record has its body supplier asked first, a UDP record
  // goes straight to Send. The order matters because the supplier may run on the main thread only,
  // so the body must be complete before the network thread takes the record.
  if (auto* http = dynamic_cast<HttpRequestCtx*>(&c)) {
    if (net::NetLibManager* m = net::NetLibManager::Instance()) m->PrepareSend(http);
  }
  return c.Send();
}

// One datagram: what a UDP socket can carry at most.
constexpr size_t kMaxDatagramBytes = 65507;

// The limit is the 65535 bytes of an IPv4 packet less 20 for the IP header and 8 for the UDP
// header, so 65507 bytes pass and 65508 are refused. A refusal leaves the earlier data as it was.
bool SetUdpData(UdpRequestCtx& r, std::string_view bytes) {
  if (bytes.size() > kMaxDatagramBytes) {
    engine::Log::Errorf("NetLib.UdpRequestCtx.SetData: {} bytes do not fit one datagram (at most {}); not set", bytes.size(),
                        kMaxDatagramBytes);
    return false;
  }
  // The network thread may be reading the data of a record in flight, so the bytes change only
  // while it is not on its way.
  if (r.InFlight()) {
    engine::Log::Errorf("NetLib.UdpRequestCtx.SetData: request {} (id {}) is on its way; not changed", r.Url, r.MessageId);
    return false;
  }
  // Copied: a script's string does not live as long as the request.
  r.CopyData(bytes);
  return true;
}

// A script's wait blocks the frame: bounded, so no script can stall the game for good.
constexpr uint32_t kMaxScriptWaitMs = 60000;

// The script is about to see a waited answer: its record's finish hook runs first (once).
void FinishWaited(const HttpAsyncResult& a) {
  // Without an answer there is nothing to finish yet; the next look at the wait handle comes
  // through here again.
  if (!a.IsCompleted()) return;
  if (net::NetLibManager* m = net::NetLibManager::Instance()) m->FinishWait(a);
}

}  // namespace

// The lambdas capture nothing and work on the object they are handed or look the manager up when
// they run, so registering needs no live manager. Base classes are added before the classes that
// name them with Base: RemotingCall before the request records, RemotingBack before the responses.
void RegisterNetExports(script::Registry& registry) {
  using net::HttpBufferReader;
  using net::HttpBufferWriter;
  using net::NetLibExtend;
  using net::NetLibManager;

  // Scripts compare a response's Rcode with these names, so renaming one breaks scripts even
  // though the C++ still compiles.
  registry.Add(script::EnumBinding<ResultCode>("NetLib.ResultCode")
                   .Value("Succeeded", ResultCode::Succeeded)
                   .Value("Not2xx", ResultCode::Not2xx)
                   .Value("Abort", ResultCode::Abort)
                   .Value("Timeout", ResultCode::Timeout)
                   .Value("Unavailable", ResultCode::Unavailable)
                   .Value("Except", ResultCode::Except)
                   .Value("Unknown", ResultCode::Unknown));

  // Records created here stay the manager's: scripts get weak handles to them and give them back
  // through the release methods. The two create methods for requests each have a form with the
  // message id as first argument and one without.
  registry.Add(script::ClassBinding<NetLibManager>("NetLibManager")
                   .StaticProperty("Instance", [] { return NetLibManager::Instance(); })
                   .Method("CreateHttpRequest",
                           [](NetLibManager& m, uint64_t id, std::string url, std::string method, uint32_t timeout) {
                             return m.CreateHttpRequest(id, url, method, timeout);
                           },
                           [](NetLibManager& m, std::string url, std::string method, uint32_t timeout) {
                             return m.CreateHttpRequest(url, method, timeout);
                           })
                   .Method("ReleaseHttpRequest", [](NetLibManager& m, HttpRequestCtx* r) { m.ReleaseHttpRequest(r); })
                   .Method("DiscardHttpRequest", [](NetLibManager& m, HttpRequestCtx* r) { m.DiscardHttpRequest(r); })
                   .Method("FlushRequests", [](NetLibManager& m) { m.FlushRequests(); })
                   .Method("GenerateMessageId", [](NetLibManager& m) { return m.GenerateMessageId(); })
                   .Method("GetRecords", [](NetLibManager& m) { return m.GetRecords(); })
                   .Method("GetChannelRecords", [](NetLibManager& m) { return m.GetChannelRecords(); })
                   .Method("CreateHttpReader", [](NetLibManager& m, HttpResponseCtx* r) { return m.CreateHttpReader(r); })
                   .Method("ReleaseHttpReader", [](NetLibManager& m, HttpBufferReader* r) { m.ReleaseHttpReader(r); })
                   .Method("CreateHttpWriter",
                           [](NetLibManager& m, HttpRequestCtx* r, int32_t size) { return m.CreateHttpWriter(r, size); })
                   .Method("ReleaseHttpWriter", [](NetLibManager& m, HttpBufferWriter* w) { m.ReleaseHttpWriter(w); })
                   .Method("CheckNetworkChanged", [](NetLibManager& m) { return m.CheckNetworkChanged(); })
                   .Method("CreateUdpRequest",
                           [](NetLibManager& m, uint64_t id, std::string url, uint32_t timeout) {
                             return m.CreateUdpRequest(id, url, timeout);
                           },
                           [](NetLibManager& m, std::string url, uint32_t timeout) { return m.CreateUdpRequest(url, timeout); })
                   .Method("ReleaseUdpRequest", [](NetLibManager& m, UdpRequestCtx* r) { m.ReleaseUdpRequest(r); })
                   // Datagrams that answer no request (no id, or no request waits for it).
                   .Method("SetUdpCallback", [](NetLibManager& m, std::optional<script::LuaFunction> fn) {
                     // Undoes the erasure done by LuaCallback, which stored a ResponseCallback
                     // pointer; nil passes a null pointer on to the manager.
                     m.SetUdpCallback(std::static_pointer_cast<net::ResponseCallback>(LuaCallback(std::move(fn))));
                   }));

  registry.Add(script::ClassBinding<HttpBufferReader>("HttpBufferReader")
                   .Method("Init", [](HttpBufferReader& r, HttpResponseCtx* resp) { r.Init(resp); })
                   .Method("read", [](HttpBufferReader& r, int32_t n) { return r.read(n); })
                   .Method("GetLeftLength", [](HttpBufferReader& r) { return r.GetLeftLength(); })
                   .Method("End", [](HttpBufferReader& r) { return r.End(); })
                   .Method("Clear", [](HttpBufferReader& r) { r.Clear(); })
                   .Property("Next", [](HttpBufferReader& r) { return r.Next; }));

  registry.Add(script::ClassBinding<HttpBufferWriter>("HttpBufferWriter")
                   .Method("Init", [](HttpBufferWriter& w, HttpRequestCtx* req, int32_t size) { return w.Init(req, size); })
                   .Method("write", [](HttpBufferWriter& w, std::vector<uint8_t> bytes) { return w.write(bytes); })
                   .Method("Clear", [](HttpBufferWriter& w) { w.Clear(); })
                   .Property("Next", [](HttpBufferWriter& w) { return w.Next; }));

  // Rows shared by HTTP and UDP requests. Send goes through SendRecord so that an HTTP record sent
  // by way of its base class still has its body prepared. UserCtx is written with a function or
  // nil but reads as a boolean, true when a callback is set.
  registry.Add(script::ClassBinding<RemotingCall>("NetLib.RemotingCall")
                   .Method("Send", [](RemotingCall& c) { return SendRecord(c); })
                   // Only a record on its way can be aborted (the client also ignores an abort
                   // that reaches it after the record was answered and sent again).
                   .Method("Abort", [](RemotingCall& c) { return c.InFlight() && c.Abort(); })
                   .Field("MaxRetry", &RemotingCall::MaxRetry)
                   .Field("MessageId", &RemotingCall::MessageId)
                   .Field("TimeoutMs", &RemotingCall::TimeoutMs)
                   .Field("Url", &RemotingCall::Url)
                   .Property(
                       "UserCtx", [](RemotingCall& c) { return net::AsResponseCallback(c.UserCtx) != nullptr; },
                       [](RemotingCall& c, std::optional<script::LuaFunction> fn) { c.UserCtx = LuaCallback(std::move(fn)); }));

  registry.Add(script::ClassBinding<RemotingBack>("NetLib.RemotingBack")
                   .Method("Release",
                           [](RemotingBack& b) {
                             // HTTP answers reach scripts on loan (a callback, a wait handle) and
                             // their lender releases them once; a release by the script could hand
                             // the record back while the lender still uses it, and the lender's
                             // own release would then free a record the pool gave to another request.
                             const bool http = dynamic_cast<HttpResponseCtx*>(&b) != nullptr;
                             // The HTTP test is kept in its own variable because the log line
                             // names the kind of response; a record of neither kind falls through
                             // to its own Release.
                             if (http || dynamic_cast<UdpResponseCtx*>(&b) != nullptr) {
                               engine::Log::Warningf("NetLib.RemotingBack.Release: {} response is released by the network manager (or its wait handle); ignored",
                                                     http ? "an HTTP" : "a UDP");
                               return false;
                             }
                             return b.Release();
                           })
                   .Field("ErrorMsg", &RemotingBack::ErrorMsg)
                   .Field("Rcode", &RemotingBack::Rcode));

  // GetData copies what Text covers, while Data copies the whole span whatever Bytes says. A
  // script that fills a block writes Data and then sets Bytes itself; that count is clamped
  // between 0 and the capacity, so -5 becomes 0.
  registry.Add(script::ClassBinding<BufferBlock>("NetLib.BufferBlock")
                   .Method("GetData", [](BufferBlock& b) { return Bytes(b.Text()); })
                   .Property(
                       "Bytes", [](BufferBlock& b) { return b.Bytes; },
                       [](BufferBlock& b, int32_t n) { b.Bytes = std::clamp<int32_t>(n, 0, b.Capacity()); })
                   .Property(
                       "Data", [](BufferBlock& b) { return std::vector<uint8_t>(b.Data().begin(), b.Data().end()); },
                       [](BufferBlock& b, std::vector<uint8_t> bytes) {
                         // Copies the shorter of the two lengths: 10 bytes into a span of 4 store
                         // the first 4, and 2 bytes leave the other 2 as they were. Bytes does not
                         // change.
                         std::memcpy(b.Data().data(), bytes.data(), std::min(bytes.size(), b.Data().size()));
                       })
                   .Property("Next", [](BufferBlock& b) { return b.Next; }));

  // A hook property takes a function but reads back as a boolean, so a script cannot fetch the
  // function it set. The setters drop the result, so a refused change shows in the log and not as
  // an error in the script.
  registry.Add(script::ClassBinding<HttpRequestCtx>("NetLib.HttpRequestCtx")
                   .Base<RemotingCall>()
                   .Method("AppendBody", [](HttpRequestCtx& r, std::string bytes) { r.AppendBody(std::string_view(bytes)); })
                   .Method("GetBody", [](HttpRequestCtx& r) { return NetLibExtend::GetBody(r); })
                   .Method("GetHeader", [](HttpRequestCtx& r, std::string key) { return std::string(r.GetHeader(key)); })
                   .Method("SetHeader", [](HttpRequestCtx& r, std::string key, std::string value) { r.SetHeader(key, value); })
                   .Method("SetCallback",
                           [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
                             // A function takes the same path as a C++ callback; nil or an empty
                             // function clears UserCtx.
                             if (fn && *fn) NetLibExtend::SetCallback(r, std::static_pointer_cast<net::ResponseCallback>(std::make_shared<LuaResponseCallback>(std::move(*fn))));
                             else r.UserCtx.reset();
                           })
                   .Method("SetDownloadFile", [](HttpRequestCtx& r, std::string path) { return NetLibExtend::SetDownloadFile(r, path); })
                   .Method("SetUploadFile", [](HttpRequestCtx& r, std::string path) { return NetLibExtend::SetUploadFile(r, path); })
                   // The answer goes to the returned handle instead of the callback (nil when the
                   // record cannot be sent now).
                   .Method("WaitResponse",
                           [](HttpRequestCtx& r) {
                             net::NetLibManager* m = net::NetLibManager::Instance();
                             // As in SendRecord, the body supplier has to run before the record
                             // goes out, and WaitResponse is what sends it here.
                             if (m) m->PrepareSend(&r);
                             auto handle = r.WaitResponse();
                             // Makes the pair of record and handle known to the manager, so that
                             // FinishWait can later run the record's finish hook for an answer
                             // that no callback delivers.
                             if (m) m->WatchWait(&r, handle);
                             return handle;
                           })
                   .Property("Bodys", [](HttpRequestCtx& r) { return r.Bodys.Head(); })
                   .Field("ContentLength", &HttpRequestCtx::ContentLength)
                   .Field("Method", &HttpRequestCtx::Method)
                   .Field("MinBytesPerSec", &HttpRequestCtx::MinBytesPerSec)
                   .Property("DownloadProgress", [](HttpRequestCtx& r) { return static_cast<double>(r.DownloadProgress.load()); })
                   .Property("DownloadSpeed", [](HttpRequestCtx& r) { return static_cast<double>(r.DownloadSpeed.load()); })
                   .Property("UploadProgress", [](HttpRequestCtx& r) { return static_cast<double>(r.UploadProgress.load()); })
                   // Script hooks run on the main thread, at the frame after what they report
                   // (reading: true when one is set).
                   .Property(
                       "BeginCallback", [](HttpRequestCtx& r) { return HasHook(r, [](auto& h) { return h.HasBegin(); }); },
                       [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) { SetBeginHook(r, std::move(fn)); })
                   .Property(
                       "ReadCallback", [](HttpRequestCtx& r) { return HasHook(r, [](auto& h) { return h.HasRead(); }); },
                       [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) { SetReadHook(r, std::move(fn)); })
                   .Property(
                       "WriteCallback", [](HttpRequestCtx& r) { return HasHook(r, [](auto& h) { return h.HasWrite(); }); },
                       [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) { SetWriteHook(r, std::move(fn)); })
                   .Property(
                       "FinishCallback", [](HttpRequestCtx& r) { return HasHook(r, [](auto& h) { return h.HasFinish(); }); },
                       [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) { SetFinishHook(r, std::move(fn)); }));

  // The handle owns the answer: RespCtx reads it while the script keeps the handle; it goes back
  // to the pool when the handle is collected.
  registry.Add(script::ClassBinding<HttpAsyncResult>("NetLib.HttpAsyncResult")
                   .Property("IsCompleted",
                             [](HttpAsyncResult& a) {
                               // Runs the finish hook before a script that polls can see true.
                               // RespCtx makes the same call, so an answer that arrives between
                               // these two lines still meets its hook before the script reads it.
                               FinishWaited(a);
                               return a.IsCompleted();
                             })
                   .Method("Wait",
                           [](HttpAsyncResult& a, uint32_t ms) {
                             // A script asking for 90000 ms waits at most 60000, one asking for
                             // 500 waits at most 500. The outcome of the wait is kept while the
                             // finish hook runs, and only then returned.
                             const bool done = a.Wait(std::chrono::milliseconds(std::min(ms, kMaxScriptWaitMs)));
                             FinishWaited(a);
                             return done;
                           })
                   .Property("ReqCtx", [](HttpAsyncResult& a) { return a.ReqCtx; })
                   .Property("RespCtx", [](HttpAsyncResult& a) {
                     FinishWaited(a);
                     // An empty Borrowed stands for no response, either because none has arrived
                     // or because the wait completed without one.
                     if (!a.IsCompleted() || a.RespCtx == nullptr) return script::Borrowed<HttpResponseCtx>{};
                     // Shares ownership with the wait handle instead of the lease, so the response
                     // can be read outside a callback. For shared_from_this the result must
                     // already be held by a shared_ptr.
                     return script::Borrowed<HttpResponseCtx>{std::shared_ptr<HttpResponseCtx>(a.shared_from_this(), a.RespCtx)};
                   }));

  // GetBody returns a copy and works wherever the response can be reached. Bodys hands out a
  // block, which needs a lease, so on a response taken from a wait handle outside any callback it
  // reads as nil.
  registry.Add(script::ClassBinding<HttpResponseCtx>("NetLib.HttpResponseCtx")
                   .Base<RemotingBack>()
                   .Method("GetBody", [](HttpResponseCtx& r) { return NetLibExtend::GetBody(r); })
                   .Method("GetHeader", [](HttpResponseCtx& r, std::string key) { return std::string(r.GetHeader(key)); })
                   .Property("Bodys", [](HttpResponseCtx& r) { return r.Bodys.Head(); })
                   .Property("Headers",
                             [](HttpResponseCtx& r) {
                               // A sorted copy, so a script that changes it does not touch the
                               // record. Names are matched exactly here, and a name met twice
                               // keeps the later value.
                               std::map<std::string, std::string> out;
                               for (const auto& [k, v] : r.Headers) out[k] = v;
                               return out;
                             })
                   .ReadOnlyField("ContentLength", &HttpResponseCtx::ContentLength)
                   .ReadOnlyField("Desc", &HttpResponseCtx::Desc)
                   .Property("ReqCtx", [](HttpResponseCtx& r) { return r.ReqCtx; })
                   .ReadOnlyField("Status", &HttpResponseCtx::Status));

  // Both forms of SetData and the Datagrams setter end in SetUdpData, so the size limit and the
  // in-flight check hold for all three.
  registry.Add(script::ClassBinding<UdpRequestCtx>("NetLib.UdpRequestCtx")
                   .Base<RemotingCall>()
                   .Method("SetData", [](UdpRequestCtx& r, std::string bytes) { return SetUdpData(r, bytes); },
                           [](UdpRequestCtx& r, std::string bytes, int32_t length) {
                             // Checked before the cast to size_t, which would turn -1 into a huge
                             // count and make substr take the whole string.
                             if (length < 0) {
                               engine::Log::Error("NetLib.UdpRequestCtx.SetData: a negative length; not set");
                               return false;
                             }
                             // The substr call caps the length at what is there: of a 5-byte
                             // string, length 3 sends 3 bytes and length 10 sends 5.
                             return SetUdpData(r, std::string_view(bytes).substr(0, static_cast<size_t>(length)));
                           })
                   .Method("SetCallback",
                           [](UdpRequestCtx& r, std::optional<script::LuaFunction> fn) { r.UserCtx = LuaCallback(std::move(fn)); })
                   // A block is lent to scripts only while a callback runs; set from another
                   // block, its bytes are copied.
                   .Property(
                       "Datagrams", [](UdpRequestCtx& r) { return r.Datagrams.get(); },
                       [](UdpRequestCtx& r, BufferBlock* block) {
                         if (block == nullptr) {
                           // Assigning nil drops the data, except on a record in flight, where the
                           // assignment is ignored.
                           if (!r.InFlight()) r.Datagrams.reset();
                           return;
                         }
                         // Copies the bytes, so the request does not depend on the lease of the
                         // block they came from.
                         SetUdpData(r, block->Text());
                       }));

  // The datagram is lent like other blocks, so a script that wants its bytes later calls GetData
  // on it inside the callback.
  registry.Add(script::ClassBinding<UdpResponseCtx>("NetLib.UdpResponseCtx")
                   .Base<RemotingBack>()
                   .ReadOnlyField("Channel", &UdpResponseCtx::Channel)
                   .Property("Datagrams", [](UdpResponseCtx& r) { return r.Datagrams.get(); })
                   .Property("ReqCtx", [](UdpResponseCtx& r) { return r.ReqCtx; }));
}
