// One UDP request: sends its record's datagram on the channel's socket, then waits for the
// answer matched by message id, an abort or its deadline; whichever comes first finishes it,
// exactly once (a compare-and-swap on its completion state).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "netlib/BaseRequest.h"
#include "netlib/UdpRecords.h"

namespace NetLib {

class UdpChannel;

class UdpRequest final : public BaseRequest {
 public:
  explicit UdpRequest(NetworkClient& client) : BaseRequest(client) {}

  UdpChannel* Channel = nullptr;
  UdpResponseCtx* RespCtx = nullptr;

  void Init(UdpChannel* channel, UdpRequestCtx* reqCtx, UdpResponseCtx* respCtx, ChannelInfo* reporter, ChannelStatistic* stat);
  UdpRequestCtx* ReqCtx() const { return m_reqCtx; }

  uint64_t GetMessageId() const override;
  RemotingCall* GetRemotingCall() const override;
  StepFn OnStepBefore() override;
  void Abort(ResultCode rcode, std::string_view msg) override;
  void Clear() override;
  // Network thread. False when the request has finished already.
  bool FinishRequest(ResultCode rcode, std::string_view channel, std::string_view msg, std::unique_ptr<BufferBlock> datagrams);

 protected:
  void OnStepFinish() override;

 private:
  static constexpr int kDone = 0, kProcess = 1, kWaiting = 2, kActionSet = 3;
  io::AsyncResult* Send();
  io::AsyncResult* EndSend();
  void RunAction();

  UdpRequestCtx* m_reqCtx = nullptr;
  std::atomic<int> m_callback{kDone};
  // The finish action's values, written before it is installed.
  ResultCode m_rcode = ResultCode::Unknown;
  std::string m_channel, m_msg;
  std::unique_ptr<BufferBlock> m_datagrams;
};

}  // namespace NetLib
