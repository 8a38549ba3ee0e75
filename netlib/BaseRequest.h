// The common part of an HTTP or UDP request object: pooled by the client, its own request links,
// deadlines, clock and timing report. Owned by the network thread between uses and while it is
// filed; its steps run on the network thread or the I/O completion threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "netlib/AsyncExchange.h"
#include "netlib/ReportCtx.h"
#include "netlib/ResultCode.h"
#include "netlib/TickCounter.h"

namespace NetLib {

class NetworkClient;
class RemotingCall;

class BaseRequest : public AsyncExchange {
 public:
  explicit BaseRequest(NetworkClient& client);

  // The request link of the running-request buckets and the pools; independent of the message link.
  BaseRequest* RequestPrev = nullptr;
  BaseRequest* RequestNext = nullptr;

  ReportCtx Report;
  TickCounter Timer;
  // Ticks; 0 = none. Written by steps on completion threads, read by the once-a-second check.
  std::atomic<uint64_t> SoftDeadLine{0};
  std::atomic<uint64_t> HardDeadLine{0};

  virtual uint64_t GetMessageId() const = 0;
  virtual RemotingCall* GetRemotingCall() const = 0;
  // Prepares the request and returns its first step; may throw (the request then ends with Except).
  virtual StepFn OnStepBefore() = 0;
  // Network thread; safe against a step running elsewhere.
  virtual void Abort(ResultCode rcode, std::string_view msg) = 0;
  // Back to the pooled state.
  virtual void Clear() = 0;

  // Start of a use: deadlines 0, clock synced with the client's, report reset.
  void Reset(std::string url, ChannelInfo* reporter, ChannelStatistic* stat);
  // Network thread: TimeStarted, OnStepBefore, then the first step (or OnStepFinish on an error).
  void Startup();
  // Any thread, exactly once per use: TimeFinished, then the request posts itself to the client.
  void Shutdown();
  // Network thread, once a second: the hard deadline wins over the low-speed one.
  void CheckIdle();

  NetworkClient& Client() const { return m_client; }

 protected:
  NetworkClient& m_client;
};

// The request links for the buckets and pools.
struct RequestLinks {
  static BaseRequest* Next(const BaseRequest* r) { return r->RequestNext; }
  static void SetNext(BaseRequest* r, BaseRequest* n) { r->RequestNext = n; }
  static BaseRequest* Prev(const BaseRequest* r) { return r->RequestPrev; }
  static void SetPrev(BaseRequest* r, BaseRequest* p) { r->RequestPrev = p; }
};

}  // namespace NetLib
