// One HTTP exchange as a chain of asynchronous begin/end operations over the client's curl multi:
// request stream, body writes, response headers, body reads, abort.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/io/AsyncResult.h"
#include "platform/io/HttpError.h"
#include "platform/io/HttpResponse.h"

namespace io {

namespace detail {
class Transfer;
}

// Threads: configure (Set*) on one thread before the first Begin. After that, one operation may be in
// flight at a time; the next Begin may be called from any thread, including from inside the previous
// operation's callback. Abort() may be called from any thread at any time, also while an operation is
// in flight on another thread. Callbacks run on an IoPool thread, or synchronously inside Begin (see
// AsyncResult::CompletedSynchronously). End* throw HttpException for a failed operation.
//
// Order of a use: [BeginGetRequestStream, BeginWrite..., CloseRequestStream,] BeginGetResponse,
// BeginRead... until it returns 0, CloseResponse. Without a body, go straight to BeginGetResponse.
class HttpRequest {
 public:
  explicit HttpRequest(std::shared_ptr<detail::Transfer> transfer);
  // Aborts the exchange if it is still running; a callback that has not started by then is not called.
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  const std::string& Method() const;
  const std::string& Url() const;

  // --- configuration, before the first Begin ---

  // Adds a header line, replacing an earlier one of the same name (names compare without case). An
  // empty value means "don't send it", also for curl's own defaults (Accept, Expect...). Names with
  // separators or line breaks and values with line breaks throw (Usage).
  void SetHeader(std::string_view name, std::string_view value);
  // Connect to `address` (an IP literal, IPv6 with or without brackets, or a host name; same port as
  // the URL) instead of the URL's host. The Host header, TLS server name and certificate check still
  // use the URL's host. Anything else throws (Usage).
  void SetConnectTo(std::string_view address);
  // -1 (default): unknown; a body written with BeginWrite goes chunked. 0: an empty body is sent
  // (Content-Length: 0) for methods with a body. > 0: exactly that many bytes must be written.
  void SetContentLength(int64_t length);
  int64_t ContentLength() const;
  // Default on. Off sends "Connection: close" and the connection is not reused.
  void SetKeepAlive(bool keepAlive);
  // Requests bytes first..last (inclusive), or from first to the end when last < first.
  void SetRange(int64_t first, int64_t last = -1);
  // Default on (up to the client's maxRedirects).
  void SetFollowRedirects(bool follow);
  // Default off: every status is returned by EndGetResponse so the body can be read. On: a status
  // >= 400 makes EndGetResponse throw a Web error that carries the response.
  void SetThrowOnHttpError(bool enable);

  // --- the exchange ---

  // Starts the transfer; completes once the connection (and TLS) is up and the body may be written.
  AsyncResult* BeginGetRequestStream(const AsyncCallback& callback, void* state);
  void EndGetRequestStream(AsyncResult* result);

  // Completes once curl has taken every byte of `data` (keep it alive and unchanged until then).
  // Writes after the server already answered complete at once and the bytes are dropped.
  AsyncResult* BeginWrite(std::span<const uint8_t> data, const AsyncCallback& callback, void* state);
  void EndWrite(AsyncResult* result);
  // Ends the body; no more writes.
  void CloseRequestStream();

  // Completes when the final response's headers are in (after redirects and 1xx answers). Starts
  // the transfer when no request stream was taken.
  AsyncResult* BeginGetResponse(const AsyncCallback& callback, void* state);
  std::shared_ptr<const HttpResponse> EndGetResponse(AsyncResult* result);
  // The response once EndGetResponse returned it, else null.
  std::shared_ptr<const HttpResponse> Response() const;

  // Completes with at least one byte, or 0 at the end of the body. Memory stays bounded: when the
  // reader falls behind, the transfer is paused until it catches up.
  AsyncResult* BeginRead(std::span<uint8_t> into, const AsyncCallback& callback, void* state);
  std::size_t EndRead(AsyncResult* result);
  // Body bytes received from the wire so far, before content decoding (what Content-Length
  // counts); equal to the bytes read when the response is not encoded.
  int64_t EncodedBytesReceived() const;
  // Done with the body. Before its end, the transfer stops and the connection is not reused.
  void CloseResponse();

  // Any thread, any time, idempotent: the operation in flight fails promptly with an Aborted error
  // (its callback is posted to the pool, never run inside Abort), and every later Begin fails inside
  // its call. No effect once the body was read to its end.
  void Abort();
  bool Aborted() const;

 private:
  std::shared_ptr<detail::Transfer> m_transfer;
};

}  // namespace io
