// An asynchronous connected datagram socket (begin/end operations on an IoPool): connect to an
// address, send and receive whole datagrams (a datagram larger than the buffer is reported as
// truncated, never as a plain success), disconnect and connect again on the same object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/io/AsyncResult.h"
#include "platform/io/IoPool.h"

namespace io {

namespace detail {
class UdpSocketState;
}

enum class SocketErrorKind {
  Aborted,   // Close() was called, or the socket was destroyed
  Usage,     // the caller broke the contract (bad address, operation out of order, two at once)
  Connect,   // the socket could not be opened or connected
  Send,      // the datagram could not be sent
  Receive,   // receiving failed (for example the peer's port is closed: "Connection refused")
};

std::string_view SocketErrorKindName(SocketErrorKind kind);

struct SocketError {
  SocketErrorKind kind = SocketErrorKind::Receive;
  int sysError = 0;       // errno, 0 when the failure is our own (abort, misuse)
  std::string message;    // e.g. "Receiving from 127.0.0.1:9 failed: Connection refused"; never empty
};

class SocketException : public std::runtime_error {
 public:
  explicit SocketException(SocketError error) : std::runtime_error(error.message), m_error(std::move(error)) {}
  const SocketError& Error() const { return m_error; }
  SocketErrorKind Kind() const { return m_error.kind; }

 private:
  SocketError m_error;
};

// What one receive produced. `bytes` counts the bytes placed in the caller's buffer; `truncated`
// says the datagram was longer than the buffer and its tail is lost (the caller should drop it).
struct UdpReceived {
  std::size_t bytes = 0;
  bool truncated = false;
};

// Threads: every member may be called from any thread. At most one connect or disconnect and one
// receive are in flight at a time; sends (one datagram each) may be many at once, up to 1024, so
// several requests share a channel and a receive loop runs beside them. Callbacks always run on an
// IoPool thread, never inside Begin; the socket never touches a handle after calling its callback.
// A connect, disconnect or receive handle stays valid while the socket lives and until two further
// operations of the same direction have begun; a send handle until its EndSend. End* throw
// SocketException.
class UdpSocket {
 public:
  // `pool` must outlive the socket.
  explicit UdpSocket(IoPool& pool);
  // Closes the socket; callbacks of operations still in flight that have not started are dropped.
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Connects to an IPv4 or IPv6 literal and port; opens the socket on first use (and again when
  // the address family changes). Only datagrams from that peer are received afterwards.
  // Throws SocketException (Usage) for an address that is not an IP literal or a port of 0.
  AsyncResult* BeginConnect(std::string_view ip, uint16_t port, const AsyncCallback& callback, void* state);
  void EndConnect(AsyncResult* result);

  // Sends `data` as one datagram (keep it alive and unchanged until the callback). Returns the
  // bytes sent (all of them).
  AsyncResult* BeginSend(std::span<const uint8_t> data, const AsyncCallback& callback, void* state);
  std::size_t EndSend(AsyncResult* result);

  // Completes with the next datagram from the peer (a zero-length datagram gives bytes 0).
  AsyncResult* BeginReceive(std::span<uint8_t> into, const AsyncCallback& callback, void* state);
  UdpReceived EndReceive(AsyncResult* result);

  // Dissolves the association with the peer; the socket stays open for the next BeginConnect.
  AsyncResult* BeginDisconnect(const AsyncCallback& callback, void* state);
  void EndDisconnect(AsyncResult* result);

  // Any thread, idempotent: operations in flight fail with Aborted, later Begins fail (Usage).
  void Close();
  bool IsOpen() const;
  bool IsConnected() const;
  // The address the socket is connected to ("127.0.0.1:9000", "[::1]:9000"), or empty.
  std::string RemoteEndpoint() const;
  // The bound local port, or 0 before the first connect.
  uint16_t LocalPort() const;

 private:
  std::shared_ptr<detail::UdpSocketState> m_state;
};

}  // namespace io
