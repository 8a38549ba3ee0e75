/*
 * Sends one datagram through a channel's socket and fills the response record once, whether the
 * outcome comes before or after the send ends. The send's end and FinishRequest may meet on
 * different threads, and m_callback settles which of them completes the request. An outcome that
 * arrives during the send is parked as kActionSet and run by OnStepFinish; after the send, in
 * kWaiting, FinishRequest runs it directly. Init must precede the send, since the steps use the
 * records and channel it stores.
 */
#include "netlib/UdpRequest.h"

#include "netlib/NetworkClient.h"
#include "netlib/UdpChannel.h"

namespace NetLib {

void UdpRequest::Init(UdpChannel* channel, UdpRequestCtx* reqCtx, UdpResponseCtx* respCtx, ChannelInfo* reporter,
                      ChannelStatistic* stat) {
  Reset(reqCtx->Url, reporter, stat);
  RespCtx = respCtx;
  m_reqCtx = reqCtx;
  m_callback.store(kProcess, std::memory_order_release);
  respCtx->ReqCtx = reqCtx;
  Channel = channel;
}

uint64_t UdpRequest::GetMessageId() const { return m_reqCtx ? m_reqCtx->MessageId : 0; }
RemotingCall* UdpRequest::GetRemotingCall() const { return m_reqCtx; }

void UdpRequest::Clear() {
  ClearChain();
  Channel = nullptr;
  RespCtx = nullptr;
  m_reqCtx = nullptr;
  m_datagrams.reset();
  m_channel.clear();
  m_msg.clear();
}

AsyncExchange::StepFn UdpRequest::OnStepBefore() {
  // At tick 10000 a TimeoutMs of 3000 gives a deadline of 13000; zero sets none here.
  if (m_reqCtx->TimeoutMs != 0) HardDeadLine.store(Timer.Tick() + m_reqCtx->TimeoutMs, std::memory_order_release);
  if (!m_reqCtx->Datagrams) throw std::invalid_argument("UDP request " + m_reqCtx->Url + " has no datagram to send");
  return static_cast<StepFn>(&UdpRequest::Send);
}

io::AsyncResult* UdpRequest::Send() {
  const BufferBlock& d = *m_reqCtx->Datagrams;
  Report.UploadBytes = d.Bytes;
  Step = static_cast<StepFn>(&UdpRequest::EndSend);
  return Channel->Sock.BeginSend(d.Valid(), GeneicCallback, PendingState());
}

io::AsyncResult* UdpRequest::EndSend() {
  Report.TimeUploaded = Timer.Tick();
  // There is no connect step for a single datagram, so both times get the same tick.
  Report.TimeConnected = Report.TimeUploaded;
  Channel->Sock.EndSend(PendingResult());
  return nullptr;
}

void UdpRequest::RunAction() {
  RespCtx->Rcode = m_rcode;
  RespCtx->Channel = std::move(m_channel);
  RespCtx->ErrorMsg = std::move(m_msg);
  RespCtx->Datagrams = std::move(m_datagrams);
  Shutdown();
}

void UdpRequest::OnStepFinish() {
  if (Except) {
    // A failed send closes the whole channel, not just this request.
    Channel->Close();
    int expected = kProcess;
    if (!m_callback.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel)) {
      // The failed swap left the actual state in expected. An outcome parked before the failure,
      // such as an abort, wins over the exception.
      if (expected == kActionSet && m_callback.exchange(kDone, std::memory_order_acq_rel) == kActionSet) RunAction();
      return;
    }
    RespCtx->Rcode = ResultCode::Except;
    RespCtx->Channel = Channel->Url;
    RespCtx->ErrorMsg = ExceptMessage();
    Shutdown();
    return;
  }
  int expected = kProcess;
  if (m_callback.compare_exchange_strong(expected, kWaiting, std::memory_order_acq_rel)) return;  // waits for its answer
  if (expected == kActionSet && m_callback.exchange(kDone, std::memory_order_acq_rel) == kActionSet) RunAction();
}

bool UdpRequest::FinishRequest(ResultCode rcode, std::string_view channel, std::string_view msg,
                               std::unique_ptr<BufferBlock> datagrams) {
  // Once an outcome is parked or done, the fields below belong to whoever runs RunAction, so a
  // second finish must not touch them.
  const int now = m_callback.load(std::memory_order_acquire);
  if (now != kProcess && now != kWaiting) return false;
  m_rcode = rcode;
  m_channel.assign(channel);
  m_msg.assign(msg);
  m_datagrams = std::move(datagrams);
  int expected = kProcess;
  if (m_callback.compare_exchange_strong(expected, kActionSet, std::memory_order_acq_rel)) return true;  // the send's end runs it
  // The first swap also fails when the send ended in the meantime; the request is then waiting and
  // is completed here.
  expected = kWaiting;
  if (!m_callback.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel)) {
    m_datagrams.reset();
    return false;
  }
  RunAction();
  return true;
}

void UdpRequest::Abort(ResultCode rcode, std::string_view msg) {
  FinishRequest(rcode, Channel ? std::string_view(Channel->Url) : std::string_view(), msg, nullptr);
}

}  // namespace NetLib
