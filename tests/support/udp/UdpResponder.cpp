/*
 * Runs a loopback UDP socket on its own thread, which counts datagrams, remembers their last
 * sender and echoes them unless silenced. The thread waits in poll on both the socket and a pipe;
 * the destructor writes one byte to the pipe to stop it. The peer address is shared under the
 * mutex, while the counter and the silent flag are atomics.
 */
#include "tests/support/udp/UdpResponder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace gorse::test {

UdpResponder::UdpResponder() {
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The bind asked for port 0, so the system chose a free one; getsockname reads it back.
  socklen_t len = sizeof addr;
  ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
  // Started last, because Run uses the socket and the pipe at once.
  m_thread = std::thread([this] { Run(); });
}

UdpResponder::~UdpResponder() {
  if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
  // Join before closing, or the thread could poll closed or reused descriptors.
  m_thread.join();
  ::close(m_fd);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

void UdpResponder::Run() {
  // Larger than the biggest IPv4 UDP payload (65507 bytes), so no datagram is cut.
  std::vector<uint8_t> buf(65536);
  for (;;) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0) continue;
    // Checked before the socket, so a stop wins over datagrams still queued.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    {
      std::lock_guard lock(m_mutex);
      m_peer = from;
      m_hasPeer = true;
    }
    // Counted after the peer is stored, so once WaitForReceived(1) returns true, SendToLastPeer
    // has a peer. The echo may still be on its way.
    ++m_received;
    if (!m_silent.load()) ::sendto(m_fd, buf.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

bool UdpResponder::SendToLastPeer(const std::string& bytes) {
  std::lock_guard lock(m_mutex);
  if (!m_hasPeer) return false;
  return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer) ==
         static_cast<ssize_t>(bytes.size());
}

bool UdpResponder::WaitForReceived(int n, int timeoutMs) const {
  // n is the total since construction, not since this call.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_received.load() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

uint64_t ReadMessageId(const uint8_t* data, int32_t bytes) {
  if (bytes < 8) return 0;
  uint64_t id = 0;
  // Starts at the highest byte: 01 02 followed by six zeros gives 0x0201 = 513. Input under 8
  // bytes yields 0, the same as a real id of 0.
  for (int i = 7; i >= 0; --i) id = (id << 8) | data[i];
  return id;
}

std::string Datagram(uint64_t id, const std::string& payload) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
  return out + payload;
}

}  // namespace gorse::test
