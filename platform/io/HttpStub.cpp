// Placeholder until the curl multi driver lands: the interface links, every request fails.
#include "platform/io/HttpClient.h"
#include "platform/io/NetworkWatcher.h"

namespace io {
namespace detail {
// Method() and Url() return references into this object, so they are valid only as long as it
// lives.
class Transfer {
 public:
  std::string method, url;
};
class CurlMulti {};
}  // namespace detail

namespace {
// Being noreturn lets the functions below that return a value consist of this call alone. The curl
// code is 0 because the failure does not come from curl.
[[noreturn]] void NotYet() { throw HttpException(HttpError{HttpErrorKind::Usage, 0, "HTTP client not implemented yet", "", nullptr}); }
}  // namespace

// Only the options are stored; m_multi stays null, so nothing here may dereference it.
HttpClient::HttpClient(IoPool&, HttpClientOptions options) : m_options(std::move(options)) {}
HttpClient::~HttpClient() = default;
// Throws before looking at its arguments, so a valid URL fails just like a bad one.
std::unique_ptr<HttpRequest> HttpClient::CreateRequest(std::string_view, std::string_view) { NotYet(); }
void HttpClient::CloseConnections(std::string_view) {}
void HttpClient::CloseAllConnections() {}
// Value-initialized, so every counter reads 0.
HttpClientStats HttpClient::Stats() const { return {}; }

// `transfer` must not be null, since Method() and Url() dereference it unchecked.
HttpRequest::HttpRequest(std::shared_ptr<detail::Transfer> transfer) : m_transfer(std::move(transfer)) {}
HttpRequest::~HttpRequest() = default;
const std::string& HttpRequest::Method() const { return m_transfer->method; }
const std::string& HttpRequest::Url() const { return m_transfer->url; }
void HttpRequest::SetHeader(std::string_view, std::string_view) {}
void HttpRequest::SetConnectTo(std::string_view) {}
void HttpRequest::SetContentLength(int64_t) {}
// -1 means unknown length. SetContentLength keeps nothing, so this is the answer even after a call
// with 5.
int64_t HttpRequest::ContentLength() const { return -1; }
void HttpRequest::SetKeepAlive(bool) {}
void HttpRequest::SetRange(int64_t, int64_t) {}
void HttpRequest::SetFollowRedirects(bool) {}
void HttpRequest::SetThrowOnHttpError(bool) {}
// The exception leaves Begin itself: no handle is returned and the callback never runs. The other
// Begin functions behave the same way.
AsyncResult* HttpRequest::BeginGetRequestStream(const AsyncCallback&, void*) { NotYet(); }
void HttpRequest::EndGetRequestStream(AsyncResult*) { NotYet(); }
AsyncResult* HttpRequest::BeginWrite(std::span<const uint8_t>, const AsyncCallback&, void*) { NotYet(); }
void HttpRequest::EndWrite(AsyncResult*) { NotYet(); }
void HttpRequest::CloseRequestStream() {}
AsyncResult* HttpRequest::BeginGetResponse(const AsyncCallback&, void*) { NotYet(); }
std::shared_ptr<const HttpResponse> HttpRequest::EndGetResponse(AsyncResult*) { NotYet(); }
std::shared_ptr<const HttpResponse> HttpRequest::Response() const { return nullptr; }
AsyncResult* HttpRequest::BeginRead(std::span<uint8_t>, const AsyncCallback&, void*) { NotYet(); }
std::size_t HttpRequest::EndRead(AsyncResult*) { NotYet(); }
void HttpRequest::CloseResponse() {}
// Nothing can be in flight to abort, because each Begin throws.
void HttpRequest::Abort() {}
bool HttpRequest::Aborted() const { return false; }

// make_shared in the constructor below needs the complete type, even an empty one.
struct NetworkWatcher::State {};
NetworkWatcher::NetworkWatcher(IoPool&) : m_state(std::make_shared<State>()) {}
NetworkWatcher::~NetworkWatcher() = default;
// `error` is optional; null skips the text and the result is still false.
bool NetworkWatcher::Start(std::string* error) { if (error) *error = "not implemented yet"; return false; }
void NetworkWatcher::Stop() {}
bool NetworkWatcher::Started() const { return false; }
// The listener is dropped and each caller gets the same id 0, which Unsubscribe ignores.
int NetworkWatcher::Subscribe(Listener) { return 0; }
void NetworkWatcher::Unsubscribe(int) {}
void NetworkWatcher::InjectChange(NetworkChange) {}
std::vector<NetworkInterfaceInfo> NetworkWatcher::GetInterfaces() { return {}; }
// A caller that checks this first goes on to its request and meets the exception there.
bool NetworkWatcher::IsNetworkAvailable() { return true; }
std::string NetworkWatcher::HostName() { return {}; }
std::vector<std::string> NetworkWatcher::DnsServers() { return {}; }

}  // namespace io
