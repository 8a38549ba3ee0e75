#include "platform/io/UdpSocket.h"

#include <sys/socket.h>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/ip/udp.hpp>
#include <asio/post.hpp>

namespace io {

std::string_view SocketErrorKindName(SocketErrorKind kind) {
  switch (kind) {
    case SocketErrorKind::Aborted: return "Aborted";
    case SocketErrorKind::Usage: return "Usage";
    case SocketErrorKind::Connect: return "Connect";
    case SocketErrorKind::Send: return "Send";
    case SocketErrorKind::Receive: return "Receive";
  }
  return "Unknown";
}

namespace detail {

namespace {

enum class Dir : unsigned { Control = 0, Send = 1, Receive = 2 };
enum class OpKind { Connect, Disconnect, Send, Receive };

const char* OpName(OpKind kind) {
  switch (kind) {
    case OpKind::Connect: return "connect";
    case OpKind::Disconnect: return "disconnect";
    case OpKind::Send: return "send";
    case OpKind::Receive: return "receive";
  }
  return "operation";
}

class UdpOp final : public AsyncResult {
 public:
  void Start(OpKind newKind, const AsyncCallback& newCallback, void* state) {
    Arm(state);
    kind = newKind;
    callback = newCallback;
    error.reset();
    bytes = 0;
    capacity = 0;
    truncated = false;
  }
  void Finish() { MarkCompleted(false); }

  OpKind kind = OpKind::Connect;
  AsyncCallback callback;
  std::optional<SocketError> error;
  std::size_t bytes = 0;
  std::size_t capacity = 0;  // Receive: the caller's buffer size
  bool truncated = false;
  // Sends: each has a handle of its own, reused once both its callback has returned and its End
  // ran, so no handle is re-armed while its last user still holds it.
  const void* owner = nullptr;
  bool ended = false, calledBack = false;
};

struct Direction {
  std::array<UdpOp, 2> slots;
  unsigned next = 0;
  UdpOp* pending = nullptr;
};

std::string FormatEndpoint(const asio::ip::udp::endpoint& ep) {
  const auto address = ep.address();
  std::string host = address.to_string();
  if (address.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace

class UdpSocketState : public std::enable_shared_from_this<UdpSocketState> {
 public:
  explicit UdpSocketState(IoPool& pool) : m_pool(pool), m_socket(pool.Context()) {}

  // Datagram sends in flight at once on one socket (each is one atomic send).
  static constexpr std::size_t kMaxSends = 1024;

  AsyncResult* Begin(OpKind kind, const AsyncCallback& callback, void* state, std::span<const uint8_t> data = {},
                     std::span<uint8_t> into = {}, std::string_view ip = {}, uint16_t port = 0);
  UdpOp* End(AsyncResult* result, OpKind kind);
  std::size_t EndSend(AsyncResult* result);
  void Close(bool release);
  bool IsOpen() const {
    std::lock_guard lock(m_mutex);
    return !m_closed;
  }
  bool IsConnected() const {
    std::lock_guard lock(m_mutex);
    return !m_closed && !m_remote.empty();
  }
  std::string Remote() const {
    std::lock_guard lock(m_mutex);
    return m_remote;
  }
  uint16_t LocalPort() const {
    std::lock_guard lock(m_mutex);
    asio::error_code ec;
    if (!m_socket.is_open()) return 0;
    auto ep = m_socket.local_endpoint(ec);
    return ec ? 0 : ep.port();
  }

 private:
  static Dir DirOf(OpKind kind) {
    switch (kind) {
      case OpKind::Send: return Dir::Send;
      case OpKind::Receive: return Dir::Receive;
      default: return Dir::Control;
    }
  }
  Direction& Of(OpKind kind) { return m_dirs[static_cast<unsigned>(DirOf(kind))]; }
  SocketError ErrorFrom(OpKind kind, const asio::error_code& ec) const;
  // Under m_mutex: runs the socket call of a connect or disconnect (neither blocks for datagrams).
  std::optional<SocketError> ControlLocked(OpKind kind, std::string_view ip, uint16_t port);
  // From a completion handler: publishes the result and runs the callback outside the lock.
  void Complete(UdpOp* slot, const asio::error_code& ec, std::size_t bytes, std::optional<SocketError> error = {});
  // Under m_mutex: a send handle for a new send, or null at the cap.
  UdpOp* TakeSendSlotLocked();
  // Under m_mutex: frees a send handle once it has been ended and called back.
  void FreeSendIfDoneLocked(UdpOp* slot);

  IoPool& m_pool;
  mutable std::mutex m_mutex;  // guards everything below; never held while running a callback
  asio::ip::udp::socket m_socket;
  std::array<Direction, 3> m_dirs;
  std::deque<UdpOp> m_sendOps;       // every send handle made (stable addresses)
  std::vector<UdpOp*> m_freeSends;   // those free for the next send
  bool m_closed = false;
  bool m_released = false;
  std::string m_remote;       // "ip:port" while connected
  uint8_t m_spare[1] = {};    // one byte past the caller's buffer: filled only by a longer datagram
};

SocketError UdpSocketState::ErrorFrom(OpKind kind, const asio::error_code& ec) const {
  if (ec == asio::error::operation_aborted || m_closed)
    return SocketError{SocketErrorKind::Aborted, 0, "The socket was closed"};
  SocketErrorKind k = kind == OpKind::Send      ? SocketErrorKind::Send
                      : kind == OpKind::Receive ? SocketErrorKind::Receive
                                                : SocketErrorKind::Connect;
  std::string peer = m_remote.empty() ? std::string("the peer") : m_remote;
  std::string what = kind == OpKind::Send      ? "Sending to " + peer
                     : kind == OpKind::Receive ? "Receiving from " + peer
                     : kind == OpKind::Connect ? std::string("Connecting the socket")
                                               : std::string("Disconnecting the socket");
  return SocketError{k, ec.value(), what + " failed: " + ec.message()};
}

std::optional<SocketError> UdpSocketState::ControlLocked(OpKind kind, std::string_view ip, uint16_t port) {
  asio::error_code ec;
  if (kind == OpKind::Disconnect) {
    m_remote.clear();
    if (!m_socket.is_open()) return std::nullopt;
    // An AF_UNSPEC connect dissolves the association and keeps the socket (and its port) usable.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    if (::connect(m_socket.native_handle(), &unspec, sizeof unspec) != 0 && errno != EAFNOSUPPORT)
      return ErrorFrom(kind, asio::error_code(errno, asio::system_category()));
    return std::nullopt;
  }
  auto address = asio::ip::make_address(std::string(ip), ec);
  if (ec) return SocketError{SocketErrorKind::Usage, 0, "Invalid IP address '" + std::string(ip) + "'"};
  asio::ip::udp::endpoint endpoint(address, port);
  if (m_socket.is_open() && m_socket.local_endpoint(ec).protocol() != endpoint.protocol()) m_socket.close(ec);
  if (!m_socket.is_open()) {
    m_socket.open(endpoint.protocol(), ec);
    if (ec) return ErrorFrom(kind, ec);
  }
  m_remote.clear();
  m_socket.connect(endpoint, ec);
  if (ec) {
    auto error = ErrorFrom(kind, ec);
    error.message = "Connecting to " + FormatEndpoint(endpoint) + " failed: " + ec.message();
    return error;
  }
  m_remote = FormatEndpoint(endpoint);
  return std::nullopt;
}

AsyncResult* UdpSocketState::Begin(OpKind kind, const AsyncCallback& callback, void* state, std::span<const uint8_t> data,
                                   std::span<uint8_t> into, std::string_view ip, uint16_t port) {
  if (kind == OpKind::Connect) {
    asio::error_code ec;
    asio::ip::make_address(std::string(ip), ec);
    if (ec || port == 0)
      throw SocketException(SocketError{SocketErrorKind::Usage, 0,
                                        "Invalid datagram peer '" + std::string(ip) + ":" + std::to_string(port) + "'"});
  }
  std::lock_guard lock(m_mutex);
  Direction& dir = Of(kind);
  UdpOp* slot;
  if (kind == OpKind::Send) {
    // Sends of several requests go out side by side: a datagram is sent whole or not at all.
    slot = TakeSendSlotLocked();
    if (slot == nullptr)
      throw SocketException(SocketError{SocketErrorKind::Usage, 0,
                                        "More than " + std::to_string(kMaxSends) + " sends are in flight on this socket"});
    slot->Start(kind, callback, state);
  } else {
    if (dir.pending)
      throw SocketException(SocketError{SocketErrorKind::Usage, 0,
                                        std::string("Another ") + OpName(dir.pending->kind) + " is already in flight on this socket"});
    slot = &dir.slots[dir.next];
    dir.next ^= 1;
    slot->Start(kind, callback, state);
    dir.pending = slot;
  }
  slot->capacity = into.size();
  auto self = shared_from_this();
  std::optional<SocketError> early;
  if (m_closed) {
    early = SocketError{SocketErrorKind::Aborted, 0, "The socket was closed"};
  } else if ((kind == OpKind::Send || kind == OpKind::Receive) && (!m_socket.is_open() || m_remote.empty())) {
    early = SocketError{SocketErrorKind::Usage, 0, std::string("Cannot ") + OpName(kind) + " on a socket that is not connected"};
  } else if (kind == OpKind::Connect || kind == OpKind::Disconnect) {
    early = ControlLocked(kind, ip, port);
    // Completion is posted even on success: callbacks never run inside Begin.
    asio::post(m_pool.Context(), [self, slot, early] { self->Complete(slot, {}, 0, early); });
    return slot;
  }
  if (early) {
    asio::post(m_pool.Context(), [self, slot, early] { self->Complete(slot, {}, 0, early); });
    return slot;
  }
  if (kind == OpKind::Send) {
    m_socket.async_send(asio::buffer(data.data(), data.size()),
                        [self, slot](const asio::error_code& ec, std::size_t n) { self->Complete(slot, ec, n); });
  } else {
    // The spare byte after the caller's buffer is how a longer datagram shows: it can only be
    // reached by bytes that did not fit.
    std::array<asio::mutable_buffer, 2> buffers{asio::buffer(into.data(), into.size()), asio::buffer(m_spare, sizeof m_spare)};
    m_socket.async_receive(buffers, [self, slot](const asio::error_code& ec, std::size_t n) { self->Complete(slot, ec, n); });
  }
  return slot;
}

void UdpSocketState::Complete(UdpOp* slot, const asio::error_code& ec, std::size_t bytes, std::optional<SocketError> error) {
  AsyncCallback callback;
  // Read under the lock: once its callback ran, a receive or control slot may be armed again
  // by the next Begin while this thread is still here.
  OpKind kind;
  {
    std::lock_guard lock(m_mutex);
    kind = slot->kind;
    Direction& dir = Of(kind);
    if (dir.pending == slot) dir.pending = nullptr;
    if (error) {
      slot->error = std::move(error);
    } else if (ec) {
      slot->error = ErrorFrom(slot->kind, ec);
    } else if (slot->kind == OpKind::Receive) {
      // `bytes` counts the spare byte too: more than the caller's buffer means the datagram did not fit.
      slot->truncated = bytes > slot->capacity;
      slot->bytes = slot->truncated ? slot->capacity : bytes;
    } else {
      slot->bytes = bytes;
    }
    if (m_released) return;
    callback = slot->callback;
  }
  slot->Finish();
  if (callback) callback(slot);
  if (kind == OpKind::Send) {
    std::lock_guard lock(m_mutex);
    slot->calledBack = true;
    FreeSendIfDoneLocked(slot);
  }
}

UdpOp* UdpSocketState::TakeSendSlotLocked() {
  UdpOp* slot = nullptr;
  if (!m_freeSends.empty()) {
    slot = m_freeSends.back();
    m_freeSends.pop_back();
  } else if (m_sendOps.size() < kMaxSends) {
    slot = &m_sendOps.emplace_back();
    slot->owner = this;
  }
  if (slot) slot->ended = slot->calledBack = false;
  return slot;
}

void UdpSocketState::FreeSendIfDoneLocked(UdpOp* slot) {
  if (slot->ended && slot->calledBack) m_freeSends.push_back(slot);
}

std::size_t UdpSocketState::EndSend(AsyncResult* result) {
  auto* slot = static_cast<UdpOp*>(result);
  std::optional<SocketError> error;
  std::size_t bytes = 0;
  {
    std::lock_guard lock(m_mutex);
    if (slot == nullptr || slot->owner != this || slot->kind != OpKind::Send || !slot->IsCompleted() || slot->ended)
      throw SocketException(SocketError{SocketErrorKind::Usage, 0, "End called with a handle of another or unfinished operation"});
    error = slot->error;
    bytes = slot->bytes;
    slot->ended = true;
    FreeSendIfDoneLocked(slot);
  }
  if (error) throw SocketException(*error);
  return bytes;
}

UdpOp* UdpSocketState::End(AsyncResult* result, OpKind kind) {
  auto* slot = static_cast<UdpOp*>(result);
  Direction& dir = Of(kind);
  const bool ours = slot == &dir.slots[0] || slot == &dir.slots[1];
  if (!ours || slot->kind != kind || !slot->IsCompleted())
    throw SocketException(SocketError{SocketErrorKind::Usage, 0, "End called with a handle of another or unfinished operation"});
  if (slot->error) throw SocketException(*slot->error);
  return slot;
}

void UdpSocketState::Close(bool release) {
  std::lock_guard lock(m_mutex);
  if (release) m_released = true;
  if (m_closed) return;
  m_closed = true;
  m_remote.clear();
  asio::error_code ec;
  m_socket.close(ec);  // operations in flight complete with operation_aborted
}

}  // namespace detail

using detail::OpKind;

UdpSocket::UdpSocket(IoPool& pool) : m_state(std::make_shared<detail::UdpSocketState>(pool)) {}

UdpSocket::~UdpSocket() { m_state->Close(true); }

AsyncResult* UdpSocket::BeginConnect(std::string_view ip, uint16_t port, const AsyncCallback& callback, void* state) {
  return m_state->Begin(OpKind::Connect, callback, state, {}, {}, ip, port);
}
void UdpSocket::EndConnect(AsyncResult* result) { m_state->End(result, OpKind::Connect); }

AsyncResult* UdpSocket::BeginSend(std::span<const uint8_t> data, const AsyncCallback& callback, void* state) {
  return m_state->Begin(OpKind::Send, callback, state, data);
}
std::size_t UdpSocket::EndSend(AsyncResult* result) { return m_state->EndSend(result); }

AsyncResult* UdpSocket::BeginReceive(std::span<uint8_t> into, const AsyncCallback& callback, void* state) {
  return m_state->Begin(OpKind::Receive, callback, state, {}, into);
}

UdpReceived UdpSocket::EndReceive(AsyncResult* result) {
  auto* slot = m_state->End(result, OpKind::Receive);
  return UdpReceived{slot->bytes, slot->truncated};
}

AsyncResult* UdpSocket::BeginDisconnect(const AsyncCallback& callback, void* state) {
  return m_state->Begin(OpKind::Disconnect, callback, state);
}
void UdpSocket::EndDisconnect(AsyncResult* result) { m_state->End(result, OpKind::Disconnect); }

void UdpSocket::Close() { m_state->Close(false); }
bool UdpSocket::IsOpen() const { return m_state->IsOpen(); }
bool UdpSocket::IsConnected() const { return m_state->IsConnected(); }
std::string UdpSocket::RemoteEndpoint() const { return m_state->Remote(); }
uint16_t UdpSocket::LocalPort() const { return m_state->LocalPort(); }

}  // namespace io
