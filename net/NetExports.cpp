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

namespace {
// Body blocks and responses belong to the network records, not to scripts: a script reaches
// them only while a response callback runs (the lease), and a reference it keeps is null after.
std::shared_ptr<char>& Lease() {
  static std::shared_ptr<char> lease;
  return lease;
}
}  // namespace

namespace script {

template <>
struct HandlePolicy<BufferBlock, void> {
  static void Push(lua_State* L, BufferBlock* p) {
    if (p == nullptr || !Lease()) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<BufferBlock>(L);
    std::shared_ptr<BufferBlock> alias(Lease(), p);
    detail::PushBox<detail::WeakBox<BufferBlock>>(L, cls, p, std::weak_ptr<BufferBlock>(alias), p);
  }
};

// Request records are the manager's: scripts hold weak handles, null once the manager is gone.
template <>
struct HandlePolicy<HttpRequestCtx, void> {
  static void Push(lua_State* L, HttpRequestCtx* p) {
    net::NetLibManager* m = net::NetLibManager::Instance();
    std::shared_ptr<HttpRequestCtx> owner = m && p ? m->Owner(p) : nullptr;
    if (!owner) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<HttpRequestCtx>(L);
    detail::PushBox<detail::WeakBox<HttpRequestCtx>>(L, cls, p, std::weak_ptr<HttpRequestCtx>(owner), p);
  }
};

template <>
struct HandlePolicy<HttpResponseCtx, void> {
  static void Push(lua_State* L, HttpResponseCtx* p) {
    if (p == nullptr || !Lease()) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<HttpResponseCtx>(L);
    std::shared_ptr<HttpResponseCtx> alias(Lease(), p);
    detail::PushBox<detail::WeakBox<HttpResponseCtx>>(L, cls, p, std::weak_ptr<HttpResponseCtx>(alias), p);
  }
};

}  // namespace script

namespace {

// A script function as a response callback: called on the main thread with the response lent
// for the call; nil or no answer means "recycle", false keeps the request record.
class LuaResponseCallback final : public net::ResponseCallback {
 public:
  explicit LuaResponseCallback(script::LuaFunction fn) : m_fn(std::move(fn)) {}
  bool Call(HttpResponseCtx& response) override {
    const bool outer = !Lease();
    if (outer) Lease() = std::make_shared<char>();
    std::optional<bool> answer = m_fn.Invoke<bool>(script::Borrowed<HttpResponseCtx>{std::shared_ptr<HttpResponseCtx>(Lease(), &response)});
    if (outer) Lease().reset();
    return answer.value_or(true);
  }

 private:
  script::LuaFunction m_fn;
};

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A script's wait blocks the frame: bounded, so no script can stall the game for good.
constexpr uint32_t kMaxScriptWaitMs = 60000;

}  // namespace

void RegisterNetExports(script::Registry& registry) {
  using net::HttpBufferReader;
  using net::HttpBufferWriter;
  using net::NetLibExtend;
  using net::NetLibManager;

  registry.Add(script::EnumBinding<ResultCode>("NetLib.ResultCode")
                   .Value("Succeeded", ResultCode::Succeeded)
                   .Value("Not2xx", ResultCode::Not2xx)
                   .Value("Abort", ResultCode::Abort)
                   .Value("Timeout", ResultCode::Timeout)
                   .Value("Unavailable", ResultCode::Unavailable)
                   .Value("Except", ResultCode::Except)
                   .Value("Unknown", ResultCode::Unknown));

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
                   .Method("CheckNetworkChanged", [](NetLibManager& m) { return m.CheckNetworkChanged(); }));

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

  registry.Add(script::ClassBinding<RemotingCall>("NetLib.RemotingCall")
                   .Method("Send", [](RemotingCall& c) { return c.Send(); })
                   // Only a record on its way can be aborted: an abort posted for a released
                   // record would reach the network thread after the record was reused and sent
                   // again, and abort that new request.
                   .Method("Abort", [](RemotingCall& c) { return c.InFlight() && c.Abort(); })
                   .Field("MaxRetry", &RemotingCall::MaxRetry)
                   .Field("MessageId", &RemotingCall::MessageId)
                   .Field("TimeoutMs", &RemotingCall::TimeoutMs)
                   .Field("Url", &RemotingCall::Url)
                   .Property(
                       "UserCtx", [](RemotingCall& c) { return net::AsResponseCallback(c.UserCtx) != nullptr; },
                       [](RemotingCall& c, std::optional<script::LuaFunction> fn) {
                         if (fn && *fn) c.UserCtx = std::shared_ptr<void>(std::static_pointer_cast<net::ResponseCallback>(std::make_shared<LuaResponseCallback>(std::move(*fn))));
                         else c.UserCtx.reset();
                       }));

  registry.Add(script::ClassBinding<RemotingBack>("NetLib.RemotingBack")
                   .Method("Release",
                           [](RemotingBack& b) {
                             // HTTP answers reach scripts on loan (a callback, a wait handle) and
                             // their lender releases them once; a release by the script could hand
                             // the record back while the lender still uses it, and the lender's
                             // own release would then free a record the pool gave to another request.
                             if (dynamic_cast<HttpResponseCtx*>(&b) != nullptr) {
                               engine::Log::Warning("NetLib.RemotingBack.Release: an HTTP response is released by the network manager (or its wait handle); ignored");
                               return false;
                             }
                             return b.Release();
                           })
                   .Field("ErrorMsg", &RemotingBack::ErrorMsg)
                   .Field("Rcode", &RemotingBack::Rcode));

  registry.Add(script::ClassBinding<BufferBlock>("NetLib.BufferBlock")
                   .Method("GetData", [](BufferBlock& b) { return Bytes(b.Text()); })
                   .Property(
                       "Bytes", [](BufferBlock& b) { return b.Bytes; },
                       [](BufferBlock& b, int32_t n) { b.Bytes = std::clamp<int32_t>(n, 0, b.Capacity()); })
                   .Property(
                       "Data", [](BufferBlock& b) { return std::vector<uint8_t>(b.Data().begin(), b.Data().end()); },
                       [](BufferBlock& b, std::vector<uint8_t> bytes) {
                         std::memcpy(b.Data().data(), bytes.data(), std::min(bytes.size(), b.Data().size()));
                       })
                   .Property("Next", [](BufferBlock& b) { return b.Next; }));

  registry.Add(script::ClassBinding<HttpRequestCtx>("NetLib.HttpRequestCtx")
                   .Base<RemotingCall>()
                   .Method("AppendBody", [](HttpRequestCtx& r, std::string bytes) { r.AppendBody(std::string_view(bytes)); })
                   .Method("GetBody", [](HttpRequestCtx& r) { return NetLibExtend::GetBody(r); })
                   .Method("GetHeader", [](HttpRequestCtx& r, std::string key) { return std::string(r.GetHeader(key)); })
                   .Method("SetHeader", [](HttpRequestCtx& r, std::string key, std::string value) { r.SetHeader(key, value); })
                   .Method("SetCallback",
                           [](HttpRequestCtx& r, std::optional<script::LuaFunction> fn) {
                             if (fn && *fn) NetLibExtend::SetCallback(r, std::static_pointer_cast<net::ResponseCallback>(std::make_shared<LuaResponseCallback>(std::move(*fn))));
                             else r.UserCtx.reset();
                           })
                   .Method("SetDownloadFile", [](HttpRequestCtx& r, std::string path) { return NetLibExtend::SetDownloadFile(r, path); })
                   .Method("SetUploadFile", [](HttpRequestCtx& r, std::string path) { return NetLibExtend::SetUploadFile(r, path); })
                   // The answer goes to the returned handle instead of the callback (nil when the
                   // record cannot be sent now).
                   .Method("WaitResponse", [](HttpRequestCtx& r) { return r.WaitResponse(); })
                   .Property("Bodys", [](HttpRequestCtx& r) { return r.Bodys.Head(); })
                   .Field("ContentLength", &HttpRequestCtx::ContentLength)
                   .Field("Method", &HttpRequestCtx::Method)
                   .Field("MinBytesPerSec", &HttpRequestCtx::MinBytesPerSec)
                   .Property("DownloadProgress", [](HttpRequestCtx& r) { return static_cast<double>(r.DownloadProgress.load()); })
                   .Property("DownloadSpeed", [](HttpRequestCtx& r) { return static_cast<double>(r.DownloadSpeed.load()); })
                   .Property("UploadProgress", [](HttpRequestCtx& r) { return static_cast<double>(r.UploadProgress.load()); }));

  // The handle owns the answer: RespCtx reads it while the script keeps the handle; it goes back
  // to the pool when the handle is collected.
  registry.Add(script::ClassBinding<HttpAsyncResult>("NetLib.HttpAsyncResult")
                   .Property("IsCompleted", [](HttpAsyncResult& a) { return a.IsCompleted(); })
                   .Method("Wait",
                           [](HttpAsyncResult& a, uint32_t ms) {
                             return a.Wait(std::chrono::milliseconds(std::min(ms, kMaxScriptWaitMs)));
                           })
                   .Property("ReqCtx", [](HttpAsyncResult& a) { return a.ReqCtx; })
                   .Property("RespCtx", [](HttpAsyncResult& a) {
                     if (!a.IsCompleted() || a.RespCtx == nullptr) return script::Borrowed<HttpResponseCtx>{};
                     return script::Borrowed<HttpResponseCtx>{std::shared_ptr<HttpResponseCtx>(a.shared_from_this(), a.RespCtx)};
                   }));

  registry.Add(script::ClassBinding<HttpResponseCtx>("NetLib.HttpResponseCtx")
                   .Base<RemotingBack>()
                   .Method("GetBody", [](HttpResponseCtx& r) { return NetLibExtend::GetBody(r); })
                   .Method("GetHeader", [](HttpResponseCtx& r, std::string key) { return std::string(r.GetHeader(key)); })
                   .Property("Bodys", [](HttpResponseCtx& r) { return r.Bodys.Head(); })
                   .Property("Headers",
                             [](HttpResponseCtx& r) {
                               std::map<std::string, std::string> out;
                               for (const auto& [k, v] : r.Headers) out[k] = v;
                               return out;
                             })
                   .ReadOnlyField("ContentLength", &HttpResponseCtx::ContentLength)
                   .ReadOnlyField("Desc", &HttpResponseCtx::Desc)
                   .Property("ReqCtx", [](HttpResponseCtx& r) { return r.ReqCtx; })
                   .ReadOnlyField("Status", &HttpResponseCtx::Status));
}
