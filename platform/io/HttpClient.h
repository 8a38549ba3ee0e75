// The asynchronous HTTP client: libcurl's multi interface driven by Asio sockets and timers on an
// IoPool or on an EventLoop's one thread (no thread polls), its process-wide options and its pool
// of kept-alive connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/AsyncResult.h"
#include "platform/io/EventLoop.h"
#include "platform/io/HttpError.h"
#include "platform/io/HttpRequest.h"
#include "platform/io/HttpResponse.h"
#include "platform/io/IoPool.h"

namespace io {

namespace detail {
class CurlMulti;
}

struct HttpClientOptions {
  int maxConnectionsPerEndpoint = 4;   // concurrent connections per host:port; more requests queue
  int maxRedirects = 10;               // followed redirects before a Web error
  bool tcpNoDelay = true;              // no Nagle delay
  bool expect100Continue = false;      // never wait for "100 Continue" before sending a body
  std::string acceptEncoding = "deflate";  // offered and decoded; empty = no decompression
  std::string caFile;                  // PEM file of trusted CAs; empty = the system's store
  // Caps on what a server can make us hold (see README):
  std::size_t maxHeaderBytes = 64 * 1024;      // all header lines of one response together
  std::size_t maxHeaderCount = 256;            // header lines of one response
  std::size_t receiveBufferBytes = 64 * 1024;  // body bytes buffered per request before pausing it
  long connectTimeoutMs = 0;           // 0 = curl's default; whole-exchange deadlines are the caller's
};

struct HttpClientStats {
  uint64_t connectionsOpened = 0;  // sockets curl opened
  uint64_t connectionsClosed = 0;  // sockets curl closed
  uint64_t requestsStarted = 0;    // transfers handed to curl
  uint64_t requestsActive = 0;     // transfers in curl now
  uint64_t bodyPauses = 0;         // times a download was paused because its reader fell behind
  uint64_t peakBufferedBytes = 0;  // most body bytes any one request held unread
};

// Thread-safe: every member may be called from any thread.
class HttpClient {
 public:
  // curl runs on a strand of the pool; callbacks run on pool threads. `pool` must outlive the client.
  explicit HttpClient(IoPool& pool, HttpClientOptions options = {});
  // curl runs on the loop's thread, and so do all callbacks. Called on that thread, a Begin that
  // starts or aborts a transfer acts on curl at once (no post, no wake-up). `loop` must outlive the
  // client; destroy the client on the loop's thread, or after the loop was retired.
  explicit HttpClient(EventLoop& loop, HttpClientOptions options = {});
  // Aborts every running request (their operations fail with Aborted) and closes all connections.
  // Requests may outlive the client; everything they begin afterwards fails at once.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& Options() const { return m_options; }

  // Throws HttpException (Usage) when the URL is not an absolute http or https URL.
  std::unique_ptr<HttpRequest> CreateRequest(std::string_view method, std::string_view url);

  // Closes the idle kept-alive connections of the endpoint (scheme, host, port) of `url`; connections
  // in use are closed when their request ends. `url` may name the host either as in the requests'
  // URLs or as their connect-to address. Returns at once; takes effect on the I/O threads.
  void CloseConnections(std::string_view url);
  void CloseAllConnections();
  // What the destructor does, earlier: aborts every running request, closes all connections, and
  // makes every later request fail (Aborted). Blocks until done unless called on curl's thread.
  void Close();

  HttpClientStats Stats() const;

 private:
  HttpClientOptions m_options;
  std::shared_ptr<detail::CurlMulti> m_multi;
};

}  // namespace io
