/*
 * Forwards each call on a request to its Transfer and keeps no other state. The four asynchronous
 * operations share one Begin and one End there, told apart by OpKind, so a Begin and its End must
 * name the same kind. Failures come out of End as HttpException, which lets the End functions here
 * use its result without a check.
 */
#include "platform/io/HttpRequest.h"

#include "platform/io/detail/Transfer.h"

namespace io {

using detail::OpKind;

HttpRequest::HttpRequest(std::shared_ptr<detail::Transfer> transfer) : m_transfer(std::move(transfer)) {}

// Letting go of the pointer is not enough, because the Transfer is shared and may live on
// elsewhere; Release tells it that its user is gone.
HttpRequest::~HttpRequest() { m_transfer->Release(); }

const std::string& HttpRequest::Method() const { return m_transfer->Method(); }
const std::string& HttpRequest::Url() const { return m_transfer->Url(); }

void HttpRequest::SetHeader(std::string_view name, std::string_view value) { m_transfer->SetHeader(name, value); }
void HttpRequest::SetConnectTo(std::string_view address) { m_transfer->SetConnectTo(address); }
void HttpRequest::SetContentLength(int64_t length) { m_transfer->SetContentLength(length); }
int64_t HttpRequest::ContentLength() const { return m_transfer->ContentLength(); }
void HttpRequest::SetKeepAlive(bool keepAlive) { m_transfer->SetKeepAlive(keepAlive); }
void HttpRequest::SetRange(int64_t first, int64_t last) { m_transfer->SetRange(first, last); }
void HttpRequest::SetFollowRedirects(bool follow) { m_transfer->SetFollowRedirects(follow); }
void HttpRequest::SetThrowOnHttpError(bool enable) { m_transfer->SetThrowOnHttpError(enable); }

AsyncResult* HttpRequest::BeginGetRequestStream(const AsyncCallback& callback, void* state) {
  return m_transfer->Begin(OpKind::GetRequestStream, callback, state);
}
void HttpRequest::EndGetRequestStream(AsyncResult* result) { m_transfer->End(result, OpKind::GetRequestStream); }

AsyncResult* HttpRequest::BeginWrite(std::span<const uint8_t> data, const AsyncCallback& callback, void* state) {
  // Only the view is passed on; the bytes stay in the caller's buffer.
  return m_transfer->Begin(OpKind::Write, callback, state, data);
}
void HttpRequest::EndWrite(AsyncResult* result) { m_transfer->End(result, OpKind::Write); }
// Has no callback and no handle, so there is no End call to pair with it.
void HttpRequest::CloseRequestStream() { m_transfer->CloseRequestStream(); }

AsyncResult* HttpRequest::BeginGetResponse(const AsyncCallback& callback, void* state) {
  return m_transfer->Begin(OpKind::GetResponse, callback, state);
}
std::shared_ptr<const HttpResponse> HttpRequest::EndGetResponse(AsyncResult* result) {
  // The caller gets its own share of the response, which therefore stays valid after the handle
  // has been reused for a later operation.
  return m_transfer->End(result, OpKind::GetResponse)->response;
}
std::shared_ptr<const HttpResponse> HttpRequest::Response() const { return m_transfer->Response(); }

AsyncResult* HttpRequest::BeginRead(std::span<uint8_t> into, const AsyncCallback& callback, void* state) {
  // The empty braces fill the parameter for bytes to write, so that `into` arrives as the buffer
  // to read into.
  return m_transfer->Begin(OpKind::Read, callback, state, {}, into);
}
// A failed read throws, so a count of 0 means the end of the body and not an error.
std::size_t HttpRequest::EndRead(AsyncResult* result) { return m_transfer->End(result, OpKind::Read)->readCount; }
void HttpRequest::CloseResponse() { m_transfer->CloseResponse(); }
int64_t HttpRequest::EncodedBytesReceived() const { return m_transfer->EncodedBytesReceived(); }

// The kind and text given here describe the failure that the operation in flight reports through
// its End call.
void HttpRequest::Abort() { m_transfer->Abort(HttpErrorKind::Aborted, "The request was aborted"); }
bool HttpRequest::Aborted() const { return m_transfer->Aborted(); }

}  // namespace io
