/*
 * Runs a datagram socket as a chain of asynchronous steps: connect, receive, and receive again
 * until the channel closes or its endpoint changes. A step that returns null ends its chain, and
 * OnStepFinish then posts what arrived and picks the next chain from m_state. That atomic state is
 * shared by the I/O and network threads, so the steps change it by compare-and-swap, and a
 * concurrent Close is never overwritten. Filled blocks travel to the client inside a UdpPackage.
 */
#include "netlib/UdpChannel.h"

#include "netlib/ChannelStatistic.h"
#include "netlib/NetworkClient.h"
#include "netlib/UdpRecords.h"
#include "platform/engine/Log.h"

namespace NetLib {

UdpChannel::UdpChannel(NetworkClient& client, std::string url, ChannelInfo* reporter, ChannelStatistic* best)
    : Sock(client.Pool()), Url(std::move(url)), Reporter(reporter), Channel(best), m_client(client),
      m_block(std::make_unique<BufferBlock>(BufferBlock::kReceiveSize)) {}

UdpChannel::~UdpChannel() = default;

void UdpChannel::Connect() {
  m_state.store(StateBeforeConnect, std::memory_order_release);
  OnStepStart(static_cast<StepFn>(&UdpChannel::BeginConnect));
}

io::AsyncResult* UdpChannel::BeginConnect() {
  int32_t expected = StateBeforeConnect;
  if (!m_state.compare_exchange_strong(expected, StateConnecting, std::memory_order_acq_rel)) return nullptr;
  Step = static_cast<StepFn>(&UdpChannel::EndConnect);
  // Read anew on every connect, so a reconnect picks up the endpoint stored by ChangeServerEp.
  const ChannelStatistic* ep = Channel.load(std::memory_order_acquire);
  const std::string ip = ep->Ip.value_or(ep->BaseUri.host);
  return Sock.BeginConnect(ip, static_cast<uint16_t>(ep->BaseUri.port), GeneicCallback, PendingState());
}

io::AsyncResult* UdpChannel::EndConnect() {
  Sock.EndConnect(PendingResult());
  int32_t expected = StateConnecting;
  // Fails when Close ran during the connect; the channel then stays closed and no receive is
  // started.
  if (!m_state.compare_exchange_strong(expected, StateConnected, std::memory_order_acq_rel)) return nullptr;
  return BeginReceive();
}

io::AsyncResult* UdpChannel::BeginReceive() {
  Step = static_cast<StepFn>(&UdpChannel::EndReceive);
  m_block->Bytes = 0;
  return Sock.BeginReceive(m_block->Data(), GeneicCallback, PendingState());
}

io::AsyncResult* UdpChannel::EndReceive() {
  const io::UdpReceived got = Sock.EndReceive(PendingResult());
  if (got.truncated) {
    // Longer than a receive block: the tail is lost, so the datagram is never delivered as if whole.
    m_truncated.fetch_add(1, std::memory_order_relaxed);
    engine::Log::Warningf("netlib: a datagram on {} was longer than {} bytes; dropped", Url, BufferBlock::kReceiveSize);
    m_block->Bytes = 0;
  } else {
    m_block->Bytes = static_cast<int32_t>(got.bytes);
  }
  return nullptr;
}

io::AsyncResult* UdpChannel::BeginDisconnect() {
  // The reconnect has begun, so the deadline set by ChangeServerEp must no longer let CheckIdle
  // close the channel.
  SoftDeadLine.store(0, std::memory_order_release);
  Step = static_cast<StepFn>(&UdpChannel::EndDisconnect);
  return Sock.BeginDisconnect(GeneicCallback, PendingState());
}

io::AsyncResult* UdpChannel::EndDisconnect() {
  Sock.EndDisconnect(PendingResult());
  int32_t expected = StateReconnect;
  if (!m_state.compare_exchange_strong(expected, StateBeforeConnect, std::memory_order_acq_rel)) return nullptr;
  return BeginConnect();
}

void UdpChannel::OnStepFinish() {
  if (Except) {
    Close();
    m_finished.store(true, std::memory_order_release);
    return;
  }
  if (m_block->Bytes > 0) {
    // The package takes the filled block, so a fresh one must be in place before the next receive.
    // If the client refuses the package, it is still owned here and is deleted.
    auto block = std::exchange(m_block, std::make_unique<BufferBlock>(BufferBlock::kReceiveSize));
    auto* pkg = new UdpPackage(Url, std::move(block));
    if (!m_client.Notify(pkg)) delete pkg;
  }
  const int32_t state = m_state.load(std::memory_order_acquire);
  if (state == StateConnected) {
    OnStepStart(static_cast<StepFn>(&UdpChannel::BeginReceive));
  } else if (state == StateReconnect) {
    OnStepStart(static_cast<StepFn>(&UdpChannel::BeginDisconnect));
  } else {
    Close();
    // Set last, after Close has finished with the members, because the network thread uses it to
    // decide when the object may be freed.
    m_finished.store(true, std::memory_order_release);
  }
}

bool UdpChannel::CheckIdle(uint64_t now) {
  if (GetState() == StateClosed) return false;
  const uint64_t soft = SoftDeadLine.load(std::memory_order_acquire);
  // A change at tick 5000 sets the deadline to 6000: a check at 6000 still keeps the channel, one
  // at 6001 closes it.
  if (soft != 0 && soft < now) {
    Close();
    return false;
  }
  return true;
}

void UdpChannel::Close() {
  if (m_state.exchange(StateClosed, std::memory_order_acq_rel) == StateClosed) return;
  Sock.Close();
  if (!m_client.Notify(this)) PostHandled.store(true, std::memory_order_release);  // after the last drain
}

void UdpChannel::ChangeServerEp(ChannelStatistic* stat, uint64_t now) {
  // The endpoint and deadline are stored before the state changes. Otherwise a step could see
  // StateReconnect and connect to the old endpoint, or clear the deadline before it is stored here
  // and have the new connection closed a second later.
  Channel.store(stat, std::memory_order_release);
  SoftDeadLine.store(now + 1000, std::memory_order_release);
  int32_t expected = StateConnected;
  m_state.compare_exchange_strong(expected, StateReconnect, std::memory_order_acq_rel);
}

}  // namespace NetLib
