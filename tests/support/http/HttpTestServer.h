// A scriptable local HTTP/1.1 server for tests: 127.0.0.1, ephemeral port, optional TLS, scripted
// replies with fault modes, a request log, and a shutdown that leaves nothing running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gorse::test {

enum class Fault {
  None,
  StallBeforeHeaders,   // wait `stall` (or until ReleaseStalls / shutdown), then answer normally
  StallMidBody,         // headers + `faultOffset` body bytes, stall, then the rest
  ResetMidBody,         // headers + `faultOffset` body bytes, then a TCP reset
  ResetBeforeHeaders,   // a TCP reset instead of an answer
  SlowDrip,             // the body at `dripBytesPerSec`
  ContentLengthLonger,  // announces body + `lengthSkew` bytes, sends the body, closes
  ContentLengthShorter, // announces body - `lengthSkew` bytes, sends the whole body, closes
  Chunked,              // Transfer-Encoding: chunked in chunks of `chunkSize`
  CloseAfterResponse,   // a normal kept-alive answer, then the server silently closes the connection
  EndlessHeaders,       // status line then header lines without end (until the client gives up)
  HugeHeaderLine,       // one header line of `hugeLineBytes` bytes
  Garbage,              // bytes that are not HTTP, then close
};

std::string_view FaultName(Fault fault);

struct TestReply {
  int status = 200;
  std::string reason;  // empty = the usual text for the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Fault fault = Fault::None;
  std::size_t faultOffset = 0;
  std::size_t dripBytesPerSec = 1000;
  std::size_t lengthSkew = 10;
  std::size_t chunkSize = 1000;
  std::size_t hugeLineBytes = 2 * 1024 * 1024;
  std::chrono::milliseconds stall{-1};  // -1 = until ReleaseStalls() or shutdown

  static TestReply Ok(std::string body);
  static TestReply Status(int status, std::string body = {});
  static TestReply Redirect(std::string location, int status = 302);
  static TestReply WithFault(Fault fault, std::string body = {}, std::size_t faultOffset = 0);
  TestReply& Header(std::string name, std::string value);
};

struct TestRequest {
  int connection = 0;   // 1, 2, ... in accept order
  int indexOnConnection = 0;  // 0 for the first request of a connection
  std::string method, target, path, version;  // path = target without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     // de-chunked
  bool chunked = false;
  std::string_view Header(std::string_view name) const;
};

struct TestServerOptions {
  enum class Tls { None, Good, WrongHost, UntrustedCa };
  Tls tls = Tls::None;
  std::size_t maxRequestBytes = 16 * 1024 * 1024;  // header block + body; beyond it: 413 and close
  // An IPv4 address of 127.0.0.0/8, or of an interface inside a network namespace the test made.
  std::string bindAddress = "127.0.0.1";
};

// Thread-safe. Handlers run on the server's own thread, one at a time.
class HttpTestServer {
 public:
  using Handler = std::function<TestReply(const TestRequest&)>;

  explicit HttpTestServer(TestServerOptions options = {});
  // Closes the listener and every connection, cancels stalls, joins the thread.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string BaseUrl() const;
  // BaseUrl() + path.
  std::string Url(std::string_view path) const;

  // Exact path match (query ignored); later routes replace earlier ones for the same path.
  void Route(std::string path, Handler handler);
  void Route(std::string path, TestReply reply);
  // Paths without a route get StandardReply (see README), or 404 when that does not know them.
  static TestReply StandardReply(const TestRequest& request);

  // Ends every stall now; stalled answers continue.
  void ReleaseStalls();
  // Closes the idle kept-alive connections from the server side (FIN, no Connection: close).
  void CloseIdleConnections();

  // Log and counters.
  std::vector<TestRequest> Requests() const;
  std::size_t RequestCount() const;
  int ConnectionsAccepted() const;
  int ConnectionsOpen() const;
  int TlsHandshakeFailures() const;
  // Blocks until predicate() holds (checked at every server event) or the time is up.
  bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Deterministic body bytes: PatternBytes(n, offset)[i] depends only on offset + i.
  static std::string PatternBytes(std::size_t size, std::size_t offset = 0);

 private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};

}  // namespace gorse::test
