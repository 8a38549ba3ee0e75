// A local UDP peer for tests: 127.0.0.1, ephemeral port; echoes every datagram (so an answer
// carries the request's message id), or stays silent; can send datagrams of any size to the
// last peer. Thread-safe; the thread ends with the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>

namespace gorse::test {

class UdpResponder {
 public:
  UdpResponder();
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  uint16_t Port() const { return m_port; }
  std::string Url() const { return "udp://127.0.0.1:" + std::to_string(m_port) + "/"; }
  void SetSilent(bool silent) { m_silent.store(silent); }
  int Received() const { return m_received.load(); }
  // Sends bytes to the peer that sent the last datagram; false when there is none yet.
  bool SendToLastPeer(const std::string& bytes);
  bool WaitForReceived(int n, int timeoutMs = 5000) const;

 private:
  void Run();
  int m_fd = -1;
  int m_wake[2] = {-1, -1};
  uint16_t m_port = 0;
  std::atomic<bool> m_silent{false};
  std::atomic<int> m_received{0};
  mutable std::mutex m_mutex;
  sockaddr_in m_peer{};
  bool m_hasPeer = false;
  std::thread m_thread;
};

// The tests' message id layout: the first 8 bytes of a datagram, little-endian.
uint64_t ReadMessageId(const uint8_t* data, int32_t bytes);
std::string Datagram(uint64_t id, const std::string& payload);

}  // namespace gorse::test
