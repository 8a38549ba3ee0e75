/*
 * Runs a scripted HTTP/1.1 server on one background thread that drives an asio io_context. Accept
 * spawns a Session for each connection, and its Serve loop reads a request, logs it, asks the
 * route's handler or StandardReply for a reply, and lets SendReply play that reply with its fault.
 * Test threads share the routes, the log and the counters under a mutex, while sockets and timers
 * of a running server are reached by posting to the io thread. Changes to the log or counters are
 * followed by Notify, which wakes WaitFor. Destruction posts the stop and then joins the thread.
 */
#include "tests/support/http/HttpTestServer.h"

// gcc 12 misreads asio's coroutine frame allocator (operator new/delete of awaitable_frame_base).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sys/socket.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "tests/support/http/TestPki.h"

namespace gorse::test {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A status not listed still gets a non-empty reason: 418 is sent as "418 Status" unless the reply
// sets its own.
std::string_view ReasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One character that is not a digit rejects the whole text: "12" gives 12, but "12a", "-1" and ""
// give the fallback.
std::size_t ParseSize(std::string_view text, std::size_t fallback) {
  if (text.empty()) return fallback;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // Exactly one of m_plain and m_secure is filled, in step with m_tls; the other methods
  // dereference on the strength of that flag.
  Connection(tcp::socket socket, asio::ssl::context* tls, int id)
      : m_id(id), m_tls(tls != nullptr) {
    if (tls) m_secure.emplace(std::move(socket), *tls);
    else m_plain.emplace(std::move(socket));
  }
  int Id() const { return m_id; }
  bool Tls() const { return m_tls; }
  // For TLS this is the TCP socket below the stream, so options, waits and closes made through it
  // bypass the TLS layer.
  tcp::socket& Socket() { return m_tls ? m_secure->next_layer() : *m_plain; }

  awaitable<void> Handshake() {
    if (m_tls) co_await m_secure->async_handshake(asio::ssl::stream_base::server, use_awaitable);
  }
  awaitable<std::size_t> ReadSome(asio::mutable_buffer buffer) {
    if (m_tls) co_return co_await m_secure->async_read_some(buffer, use_awaitable);
    co_return co_await m_plain->async_read_some(buffer, use_awaitable);
  }
  // The data is only viewed, so it must stay alive until the write completes. Callers co_await at
  // once, which keeps a temporary string alive for the whole expression.
  awaitable<void> Write(std::string_view data) {
    if (m_tls) co_await asio::async_write(*m_secure, asio::buffer(data), use_awaitable);
    else co_await asio::async_write(*m_plain, asio::buffer(data), use_awaitable);
  }
  // A RST instead of a FIN: linger with a zero timeout, then close.
  void Reset() {
    asio::error_code ec;
    Socket().set_option(asio::socket_base::linger(true, 0), ec);
    Socket().close(ec);
  }
  // Errors land in ec and are dropped, so closing twice does no harm; that happens when
  // StopOnIoThread closes a connection and its Session then closes it again. Closing also makes
  // pending operations finish with an error, which is how a waiting coroutine is ended.
  void Close() {
    asio::error_code ec;
    Socket().shutdown(tcp::socket::shutdown_both, ec);
    Socket().close(ec);
  }

  bool idle = false;  // between requests (waiting for the next one)

 private:
  int m_id;
  bool m_tls;
  std::optional<tcp::socket> m_plain;
  std::optional<asio::ssl::stream<tcp::socket>> m_secure;
};

// Thrown by Stall and Pause, it unwinds SendReply and Serve up to Session, which closes the
// connection.
struct ClosedEarly {};  // the peer went away or the server is stopping

}  // namespace

// Held by shared_ptr so that a Session can keep it alive. io is declared first and therefore
// destroyed last, as the acceptor, sockets and timers need their context until they are gone.
struct HttpTestServer::Impl : std::enable_shared_from_this<Impl> {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  TestServerOptions options;
  std::thread thread;
  // Written before the thread starts and not changed afterwards, so it is read without the lock.
  uint16_t port = 0;

  // io thread only
  std::set<std::shared_ptr<Connection>> live;
  // Borrowed pointers: Stall and Pause insert their timer before waiting and must erase it before
  // the timer dies.
  std::set<asio::steady_timer*> stalls;
  bool stopping = false;

  // shared with test threads
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Handler> routes;
  std::vector<TestRequest> requests;
  int accepted = 0, open = 0, tlsFailures = 0;

  void Notify() { changed.notify_all(); }

  // Returns a copy, so the handler runs without the lock and may itself call Route or Requests
  // without deadlocking. An empty Handler means there is no route.
  Handler FindRoute(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = routes.find(path);
    return it == routes.end() ? Handler() : it->second;
  }

  awaitable<void> Accept() {
    for (;;) {
      asio::error_code ec;
      // redirect_error stores a failure in ec instead of throwing; closing the acceptor therefore
      // ends this loop quietly.
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
      // An accept may have completed just before the stop ran, so the flag is checked as well as
      // the error.
      if (ec || stopping) co_return;
      // Sends small writes at once instead of letting TCP gather them, which keeps drips and
      // partial bodies visible to the client as they are written.
      socket.set_option(tcp::no_delay(true), ec);
      int id;
      {
        std::lock_guard lock(mutex);
        id = ++accepted;
        ++open;
      }
      Notify();
      auto connection = std::make_shared<Connection>(std::move(socket), tls ? &*tls : nullptr, id);
      // Registered before the session starts, so a shutdown can always find and close the
      // connection.
      live.insert(connection);
      asio::co_spawn(io, Session(connection), asio::detached);
    }
  }

  // The pointer is taken by value and so lives in the coroutine frame; self does the same for the
  // Impl until the last Notify.
  awaitable<void> Session(std::shared_ptr<Connection> connection) {
    auto self = shared_from_this();
    try {
      co_await Serve(*connection);
    } catch (const asio::system_error&) {
    } catch (const ClosedEarly&) {
    }
    // The socket is closed before the counter drops, so a test that sees ConnectionsOpen() fall
    // knows the close has already been made.
    connection->Close();
    live.erase(connection);
    {
      std::lock_guard lock(mutex);
      --open;
    }
    Notify();
  }

  awaitable<void> Serve(Connection& c) {
    if (c.Tls()) {
      try {
        co_await c.Handshake();
      } catch (const asio::system_error&) {
        {
          std::lock_guard lock(mutex);
          ++tlsFailures;
        }
        Notify();
        co_return;
      }
    }
    // Outlives the single request: bytes read past its end are the start of the next one and are
    // used by the next ReadRequest.
    std::string buffer;
    for (int index = 0;; ++index) {
      // Stays set until the whole request has been read, so CloseIdleConnections also closes a
      // connection whose request has only partly arrived.
      c.idle = true;
      std::optional<TestRequest> request = co_await ReadRequest(c, buffer);
      c.idle = false;
      if (!request) co_return;
      request->connection = c.Id();
      request->indexOnConnection = index;
      {
        std::lock_guard lock(mutex);
        // Logged before the handler runs and before the reply is sent, so a client holding its
        // answer can rely on finding the request in the log.
        requests.push_back(*request);
      }
      Notify();
      Handler handler = FindRoute(request->path);
      TestReply reply = handler ? handler(*request) : StandardReply(*request);
      // A missing Connection header yields an empty view, so HTTP/1.1 stays open by default; any
      // other version closes after one reply.
      bool keepAlive = !EqualsNoCase(request->Header("Connection"), "close") && request->version == "HTTP/1.1";
      if (!co_await SendReply(c, *request, reply, keepAlive)) co_return;
    }
  }

  // Reads more bytes into buffer; false at end of stream.
  awaitable<bool> Fill(Connection& c, std::string& buffer) {
    char chunk[16 * 1024];
    asio::error_code ec;
    std::size_t n = 0;
    try {
      n = co_await c.ReadSome(asio::buffer(chunk));
    } catch (const asio::system_error&) {
      co_return false;
    }
    buffer.append(chunk, n);
    co_return n > 0;
  }

  // Gives nullopt on end of stream, a malformed request line or an exceeded limit, and Serve then
  // ends the connection. On success exactly one request has been removed from buffer.
  awaitable<std::optional<TestRequest>> ReadRequest(Connection& c, std::string& buffer) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > options.maxRequestBytes) {
        co_await c.Write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        co_return std::nullopt;
      }
      if (!co_await Fill(c, buffer)) co_return std::nullopt;
    }
    TestRequest request;
    // A view into buffer, so everything needed from it must be copied into request before the
    // erase below.
    std::string_view head(buffer.data(), end);
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // Splits at the first and last space: "GET /a?b=1 HTTP/1.1" has them at 3 and 10, giving
    // target "/a?b=1" and path "/a". A line with a single space has s1 == s2 and is refused.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string_view::npos || s2 == s1) co_return std::nullopt;
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    request.version = line.substr(s2 + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      size_t next = rest.find("\r\n");
      std::string_view header = rest.substr(0, next);
      size_t colon = header.find(':');
      if (colon != std::string_view::npos)
        request.headers.emplace_back(std::string(Trim(header.substr(0, colon))), std::string(Trim(header.substr(colon + 1))));
      // head stops before the blank line, so the last header has no line break after it and ends
      // the loop here.
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 2);
    }
    buffer.erase(0, end + 4);
    // A client that sent this header may hold its body back until the interim answer arrives, so
    // it must go out before the body is read.
    if (EqualsNoCase(request.Header("Expect"), "100-continue")) co_await c.Write("HTTP/1.1 100 Continue\r\n\r\n");
    if (EqualsNoCase(request.Header("Transfer-Encoding"), "chunked")) {
      request.chunked = true;
      for (;;) {
        size_t sizeEnd;
        while ((sizeEnd = buffer.find("\r\n")) == std::string::npos)
          if (!co_await Fill(c, buffer)) co_return std::nullopt;
        // Hexadecimal; parsing stops at the first other character, so an extension as in "5;a=b"
        // is ignored.
        std::size_t size = std::strtoul(buffer.substr(0, sizeEnd).c_str(), nullptr, 16);
        // Waits for size line, data and both line breaks. For "5\r\nhello\r\n" sizeEnd is 1, so 1
        // + 2 + 5 + 2 = 10 bytes are needed, the data starts at 3, and all 10 are erased.
        while (buffer.size() < sizeEnd + 2 + size + 2)
          if (!co_await Fill(c, buffer)) co_return std::nullopt;
        request.body.append(buffer, sizeEnd + 2, size);
        buffer.erase(0, sizeEnd + 2 + size + 2);
        if (request.body.size() > options.maxRequestBytes) co_return std::nullopt;
        if (size == 0) break;  // (trailers are not used by our clients)
      }
    } else {
      // A missing or non-numeric length counts as 0, so the request has no body and whatever
      // follows is read as the next request.
      std::size_t length = ParseSize(request.Header("Content-Length"), 0);
      if (length > options.maxRequestBytes) co_return std::nullopt;
      while (buffer.size() < length)
        if (!co_await Fill(c, buffer)) co_return std::nullopt;
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
    }
    co_return request;
  }

  // Waits `duration` (negative: until released or shutdown); ends early with ClosedEarly when the
  // client goes away meanwhile, so an aborted client shows up as a closed connection at once.
  awaitable<void> Stall(Connection& c, std::chrono::milliseconds duration) {
    struct State {
      explicit State(asio::io_context& io) : timer(io) {}
      asio::steady_timer timer;
      bool peerGone = false;
    };
    // Shared with the wait handler below, which may still run after this coroutine has moved on; a
    // timer in the frame alone could be gone by then.
    auto state = std::make_shared<State>(io);
    // A day stands in for "no limit"; the wait normally ends through a cancel.
    state->timer.expires_after(duration.count() < 0 ? std::chrono::hours(24) : duration);
    stalls.insert(&state->timer);
    c.Socket().async_wait(tcp::socket::wait_read, [state](const asio::error_code& ec) {
      // An aborted wait comes from our own cancel or close, and says nothing about the peer.
      if (ec == asio::error::operation_aborted) return;
      state->peerGone = true;  // checked below: readable may also mean data
      state->timer.cancel();
    });
    asio::error_code ec;
    // Expiry, ReleaseStalls, shutdown and a readable socket all resume here; ec is not examined,
    // since stopping and peerGone tell the cases apart.
    co_await state->timer.async_wait(asio::redirect_error(use_awaitable, ec));
    stalls.erase(&state->timer);
    asio::error_code ignored;
    // Ends the read wait if it is still pending. Nothing else is outstanding on the socket,
    // because this coroutine is its only user.
    c.Socket().cancel(ignored);
    if (state->peerGone && !c.Tls()) {
      // Plain: only EOF or an error means gone (a pipelined request would be data). TLS: whatever
      // a client sends during a stall is its close_notify.
      char byte;
      // Peeking leaves the byte for the next ReadSome, and MSG_DONTWAIT keeps the io thread from
      // blocking. 1 means data, 0 end of stream, -1 an error.
      ssize_t n = ::recv(c.Socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      state->peerGone = n <= 0;
    }
    if (stopping || state->peerGone) throw ClosedEarly{};
  }

  // Unlike Stall this does not watch the socket, so a vanished client is noticed by a later write.
  // ReleaseStalls cuts it short too.
  awaitable<void> Pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(io);
    timer.expires_after(duration);
    stalls.insert(&timer);  // so that shutdown does not wait for a drip
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
    stalls.erase(&timer);
    if (stopping) throw ClosedEarly{};
  }

  // The length is passed in rather than taken from reply.body, so that faults can announce a wrong
  // one; nullopt leaves the header out.
  static std::string Head(const TestReply& reply, std::optional<std::size_t> contentLength, bool chunked, bool closing) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? std::string(ReasonFor(reply.status)) : reply.reason) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    if (chunked) head += "Transfer-Encoding: chunked\r\n";
    if (closing) head += "Connection: close\r\n";
    return head + "\r\n";
  }

  // Returns whether the connection stays open for another request.
  awaitable<bool> SendReply(Connection& c, const TestRequest& request, const TestReply& reply, bool keepAlive) {
    const std::string& body = reply.body;
    bool head = request.method == "HEAD";
    // HEAD sends no body bytes, yet Content-Length is still computed from the full body.
    std::string_view bodyView = head ? std::string_view() : std::string_view(body);
    // Clamped so that substr cannot throw: offset 50 with a 10-byte body sends all 10 bytes before
    // the fault.
    std::size_t offset = std::min(reply.faultOffset, bodyView.size());
    switch (reply.fault) {
      case Fault::None:
      case Fault::CloseAfterResponse:
        co_await c.Write(Head(reply, body.size(), false, !keepAlive) + std::string(bodyView));
        // CloseAfterResponse sent the same head as a normal reply, so the client gets no warning
        // of the close.
        co_return keepAlive && reply.fault == Fault::None;
      case Fault::StallBeforeHeaders:
        co_await Stall(c, reply.stall);
        co_await c.Write(Head(reply, body.size(), false, !keepAlive) + std::string(bodyView));
        co_return keepAlive;
      case Fault::StallMidBody:
        co_await c.Write(Head(reply, body.size(), false, !keepAlive) + std::string(bodyView.substr(0, offset)));
        co_await Stall(c, reply.stall);
        co_await c.Write(bodyView.substr(offset));
        co_return keepAlive;
      case Fault::ResetMidBody:
        // The head announces the full length without "Connection: close", so the client expects
        // the missing bytes.
        co_await c.Write(Head(reply, body.size(), false, false) + std::string(bodyView.substr(0, offset)));
        // Give the bytes a moment to leave before the reset discards whatever is still queued.
        co_await Pause(std::chrono::milliseconds(20));
        c.Reset();
        co_return false;
      case Fault::ResetBeforeHeaders:
        c.Reset();
        co_return false;
      case Fault::SlowDrip: {
        co_await c.Write(Head(reply, body.size(), false, !keepAlive));
        std::size_t rate = std::max<std::size_t>(1, reply.dripBytesPerSec);
        // Aims at about 20 writes a second: rate 1000 gives 50 bytes every 50 ms, rate 10 gives 1
        // byte every 100 ms. A rate of 0 is raised to 1, which also avoids dividing by zero.
        std::size_t step = std::max<std::size_t>(1, rate / 20);
        auto interval = std::chrono::milliseconds(std::max<long>(1, static_cast<long>(1000 * step / rate)));
        for (std::size_t at = 0; at < bodyView.size(); at += step) {
          co_await c.Write(bodyView.substr(at, step));
          if (at + step < bodyView.size()) co_await Pause(interval);
        }
        co_return keepAlive;
      }
      case Fault::ContentLengthLonger:
        // With 100 bytes and a skew of 10 it announces 110, and the close arrives while the client
        // still waits for 10.
        co_await c.Write(Head(reply, body.size() + reply.lengthSkew, false, false) + std::string(bodyView));
        co_return false;
      case Fault::ContentLengthShorter: {
        // The sizes are unsigned, so a skew larger than the body must give 0 instead of wrapping:
        // 100 - 10 announces 90, while a 5-byte body announces 0.
        std::size_t announced = body.size() > reply.lengthSkew ? body.size() - reply.lengthSkew : 0;
        co_await c.Write(Head(reply, announced, false, false) + std::string(bodyView));
        co_return false;
      }
      case Fault::Chunked: {
        std::string out = Head(reply, std::nullopt, true, !keepAlive);
        std::size_t size = std::max<std::size_t>(1, reply.chunkSize);
        for (std::size_t at = 0; at < bodyView.size(); at += size) {
          std::string_view piece = bodyView.substr(at, size);
          char hex[32];
          std::snprintf(hex, sizeof hex, "%zx\r\n", piece.size());
          out += hex;
          out += piece;
          out += "\r\n";
        }
        out += "0\r\n\r\n";
        co_await c.Write(out);
        co_return keepAlive;
      }
      case Fault::EndlessHeaders: {
        co_await c.Write("HTTP/1.1 200 OK\r\n");
        std::string lines;
        for (int i = 0; i < 64; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
        // Bounded so a client that never gives up cannot keep the server busy forever.
        for (std::size_t sent = 0; sent < (256u << 20) && !stopping; sent += lines.size()) co_await c.Write(lines);
        co_return false;
      }
      case Fault::HugeHeaderLine: {
        // Status line and headers are fixed here; the reply's own status, reason and headers are
        // not used.
        std::string out = "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(reply.hugeLineBytes, 'h') + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(bodyView);
        co_await c.Write(out);
        co_return false;
      }
      case Fault::Garbage: {
        std::string junk;
        // 37 and 256 share no factor, so 256 steps in a row give every byte value once, and the
        // sequence is the same on each run.
        for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 37 + 11) % 256));
        junk.replace(0, 10, "\x16\x03garbage!");
        co_await c.Write(junk);
        co_return false;
      }
    }
    // Reached only for a value outside the enum, as each case above returns.
    co_return false;
  }

  void StopOnIoThread() {
    // Set before the cancels, so coroutines they resume see it and throw ClosedEarly. They resume
    // later from the io loop, not inside these calls, so neither set changes while it is walked.
    stopping = true;
    asio::error_code ec;
    acceptor.close(ec);
    for (auto* timer : stalls) timer->cancel();
    for (const auto& connection : live) connection->Close();
  }
};

// Everything is set up before the thread starts, so no lock is needed here, and a failing bind or
// listen throws while there is no thread to join.
HttpTestServer::HttpTestServer(TestServerOptions options) : m_impl(std::make_shared<Impl>()) {
  Impl& impl = *m_impl;
  impl.options = options;
  if (options.tls != TestServerOptions::Tls::None) {
    const TestPki& pki = TestPki::Get();
    const KeyAndCert& identity = options.tls == TestServerOptions::Tls::Good        ? pki.server
                                 : options.tls == TestServerOptions::Tls::WrongHost ? pki.wrongHost
                                                                                     : pki.untrusted;
    impl.tls.emplace(asio::ssl::context::tls_server);
    impl.tls->use_certificate_chain(asio::buffer(identity.certPem));
    impl.tls->use_private_key(asio::buffer(identity.keyPem), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which is read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address(options.bindAddress), 0);
  impl.acceptor.open(endpoint.protocol());
  impl.acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl.acceptor.bind(endpoint);
  impl.acceptor.listen();
  impl.port = impl.acceptor.local_endpoint().port();
  // Spawned before run() starts, since run() returns at once when it has no work.
  asio::co_spawn(impl.io, impl.Accept(), asio::detached);
  impl.thread = std::thread([&impl] { impl.io.run(); });
}

// The stop is posted because the acceptor, stalls and live belong to the io thread. Destroying the
// server from a handler would make that thread join itself.
HttpTestServer::~HttpTestServer() {
  Impl& impl = *m_impl;
  asio::post(impl.io, [&impl] { impl.StopOnIoThread(); });
  // Every coroutine ends once its socket or timer is cancelled; run() then runs out of work.
  impl.thread.join();
}

uint16_t HttpTestServer::Port() const { return m_impl->port; }

std::string HttpTestServer::BaseUrl() const {
  return std::string(m_impl->tls ? "https" : "http") + "://" + m_impl->options.bindAddress + ":" + std::to_string(m_impl->port);
}

std::string HttpTestServer::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

void HttpTestServer::Route(std::string path, Handler handler) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->routes[std::move(path)] = std::move(handler);
}

// The reply is stored in the handler and copied for each request, so its fault repeats every time
// the path is asked for.
void HttpTestServer::Route(std::string path, TestReply reply) {
  Route(std::move(path), [reply = std::move(reply)](const TestRequest&) { return reply; });
}

// Returns without waiting. Only waits registered when the posted call runs are ended; later stalls
// are unaffected.
void HttpTestServer::ReleaseStalls() {
  auto impl = m_impl;
  asio::post(impl->io, [impl] {
    for (auto* timer : impl->stalls) timer->cancel();
  });
}

// Waits until the io thread has closed the sockets, which also keeps the reference to done valid.
// Calling it from a handler would deadlock, as that thread would wait for itself. The open count
// falls a little later, once each Session has ended.
void HttpTestServer::CloseIdleConnections() {
  auto impl = m_impl;
  std::promise<void> done;
  asio::post(impl->io, [impl, &done] {
    for (const auto& connection : impl->live)
      if (connection->idle) connection->Close();
    done.set_value();
  });
  done.get_future().wait();
}

// Returns a snapshot, so the caller can walk it while the server goes on logging.
std::vector<TestRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

std::size_t HttpTestServer::RequestCount() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests.size();
}

int HttpTestServer::ConnectionsAccepted() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->accepted;
}

int HttpTestServer::ConnectionsOpen() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->open;
}

int HttpTestServer::TlsHandshakeFailures() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->tlsFailures;
}

bool HttpTestServer::WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(m_impl->mutex);
  for (;;) {
    // The predicate usually calls getters that lock this same mutex, so it must run unlocked. A
    // notification missed in that gap costs at most one 20 ms slice.
    lock.unlock();
    bool ok = predicate();
    lock.lock();
    if (ok) return true;
    // Short slices: the predicate may depend on things outside the server (the client's state).
    if (m_impl->changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      // One last check after the deadline, so a condition met during the final wait still counts.
      return predicate();
    }
  }
}

bool HttpTestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return RequestCount() >= count; }, timeout);
}

}  // namespace gorse::test
