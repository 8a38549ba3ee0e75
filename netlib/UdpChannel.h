// One connected datagram socket per UDP channel, receiving for as long as it lives and posting
// each datagram to the network thread; follows its channel's best endpoint (reconnects at the
// next datagram after an endpoint change, or is closed and replaced when none comes within 1 s).
// Steps run on the I/O threads; Connect, ChangeServerEp and CheckIdle on the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "netlib/AsyncExchange.h"
#include "netlib/BufferBlock.h"
#include "platform/io/UdpSocket.h"

namespace NetLib {

class ChannelInfo;
class ChannelStatistic;
class NetworkClient;

class UdpChannel final : public AsyncExchange {
 public:
  static constexpr int32_t StateClosed = -1;
  static constexpr int32_t StateBeforeConnect = 0;
  static constexpr int32_t StateConnecting = 1;
  static constexpr int32_t StateConnected = 2;
  static constexpr int32_t StateReconnect = 3;

  UdpChannel(NetworkClient& client, std::string url, ChannelInfo* reporter, ChannelStatistic* best);
  ~UdpChannel() override;

  io::UdpSocket Sock;
  std::atomic<uint64_t> SoftDeadLine{0};
  const std::string Url;
  ChannelInfo* const Reporter;
  std::atomic<ChannelStatistic*> Channel;

  void Connect();
  int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
  bool CheckIdle(uint64_t now);
  // Any thread; only the first call closes the socket and posts the channel to the client.
  void Close();
  void ChangeServerEp(ChannelStatistic* stat, uint64_t now);

  // --- network thread: when the object may be freed ---
  bool Finished() const { return m_finished.load(std::memory_order_acquire); }
  std::atomic<bool> PostHandled{false};  // the close message has been handled (or never will be)
  uint64_t Truncated() const { return m_truncated.load(std::memory_order_relaxed); }

 protected:
  void OnStepFinish() override;

 private:
  io::AsyncResult* BeginConnect();
  io::AsyncResult* EndConnect();
  io::AsyncResult* BeginReceive();
  io::AsyncResult* EndReceive();
  io::AsyncResult* BeginDisconnect();
  io::AsyncResult* EndDisconnect();

  NetworkClient& m_client;
  std::atomic<int32_t> m_state{StateBeforeConnect};
  std::unique_ptr<BufferBlock> m_block;
  std::atomic<bool> m_finished{false};
  std::atomic<uint64_t> m_truncated{0};
};

}  // namespace NetLib
