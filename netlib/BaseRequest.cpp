/*
 * Carries a pooled request through one use. Reset must precede Startup, because it replaces the
 * report that Startup stamps. Startup enters the step chain, and Shutdown stamps the end and posts
 * the object back.
 */
#include "netlib/BaseRequest.h"

#include "netlib/NetworkClient.h"

namespace NetLib {

BaseRequest::BaseRequest(NetworkClient& client) : Timer(client.Timer().Source()), m_client(client) {}

void BaseRequest::Reset(std::string url, ChannelInfo* reporter, ChannelStatistic* stat) {
  SoftDeadLine.store(0, std::memory_order_relaxed);
  HardDeadLine.store(0, std::memory_order_relaxed);
  Timer.Sync(m_client.GetTickCount());
  Report = ReportCtx{};
  Report.Url = std::move(url);
  Report.Reporter = reporter;
  Report.Channel = stat;
}

void BaseRequest::Startup() {
  Report.TimeStarted = Timer.Tick();
  StepFn first = nullptr;
  try {
    first = OnStepBefore();
  } catch (...) {
    Except = std::current_exception();
  }
  // A failed or empty preparation still goes through OnStepFinish, so every started request ends
  // by the same path.
  if (Except || first == nullptr) {
    OnStepFinish();
    return;
  }
  OnStepStart(first);
}

void BaseRequest::Shutdown() {
  Report.TimeFinished = Timer.Tick();
  // Posting hands the object to the network thread; nothing here may touch it afterwards.
  m_client.NotifyFinished(this);
}

void BaseRequest::CheckIdle() {
  const uint64_t now = Timer.Tick();
  const uint64_t hard = HardDeadLine.load(std::memory_order_acquire);
  const uint64_t soft = SoftDeadLine.load(std::memory_order_acquire);
  // The comparison is strict: a deadline of 5000 still holds at tick 5000 and aborts at 5001.
  if (hard != 0 && hard < now) Abort(ResultCode::Timeout, "Timeout");
  else if (soft != 0 && soft < now) Abort(ResultCode::Timeout, "LowSpeed");
}

}  // namespace NetLib
