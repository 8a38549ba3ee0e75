/*
 * Looks up one host in two asynchronous steps and posts the record when the answer changed or
 * failed. State lets one lookup run at a time: Refresh claims it, and after a successful post it
 * stays StateFreshed until the receiver resets it.
 */
#include "netlib/DemainInfo.h"

#include <algorithm>
#include <stdexcept>

#include "netlib/DnsCache.h"

namespace NetLib {

DemainInfo::DemainInfo(std::string host, std::shared_ptr<io::Resolver> resolver, Poster post)
    : Host(std::move(host)), m_resolver(std::move(resolver)), m_post(std::move(post)) {}

DemainInfo::~DemainInfo() {
  if (m_resolver) {
    for (auto& h : m_handles) m_resolver->Cancel(h);
  }
}

void DemainInfo::Refresh() {
  int32_t expected = StateBeforeFresh;
  // Also refuses while a posted answer waits to be handled, so Ips and Error are not rewritten
  // before they are read.
  if (!State.compare_exchange_strong(expected, StateFreshing, std::memory_order_acq_rel)) return;
  Error.clear();
  ClearChain();
  if (IsIpAddress(Host)) {
    if (Ips) {
      State.store(StateBeforeFresh, std::memory_order_release);
      return;
    }
    Ips = std::vector<std::string>{Host};
    State.store(StateFreshed, std::memory_order_release);
    OnStepFinish();
    return;
  }
  if (!m_resolver) {
    Except = std::make_exception_ptr(std::runtime_error("No host lookup service for " + Host));
    OnStepFinish();
    return;
  }
  OnStepStart(static_cast<StepFn>(&DemainInfo::Step1));
}

io::AsyncResult* DemainInfo::Step1() {
  // Set before the lookup starts, because the callback may run on another thread before
  // BeginResolve returns.
  Step = static_cast<StepFn>(&DemainInfo::Step2);
  io::ResolveHandle& h = m_handles[m_next];
  m_next ^= 1;
  return m_resolver->BeginResolve(h, Host, GeneicCallback, PendingState());
}

io::AsyncResult* DemainInfo::Step2() {
  std::vector<std::string> answer = io::Resolver::EndResolve(PendingResult());
  // Order is ignored: the same two addresses swapped leave State at StateFreshing, and nothing is
  // posted.
  const bool same = Ips && Ips->size() == answer.size() &&
                    std::all_of(Ips->begin(), Ips->end(), [&](const std::string& ip) {
                      return std::find(answer.begin(), answer.end(), ip) != answer.end();
                    });
  if (!same) {
    Ips = std::move(answer);
    State.store(StateFreshed, std::memory_order_release);
  }
  return nullptr;
}

void DemainInfo::OnStepFinish() {
  if (Except) {
    Error = ExceptMessage();
    if (Error.empty()) Error = "Host lookup of '" + Host + "' failed";
    // With the old addresses gone, the next good answer counts as changed and is posted even if it
    // is identical.
    Ips.reset();
    State.store(StateFreshed, std::memory_order_release);
  }
  if (State.load(std::memory_order_acquire) == StateFreshed) {
    // An unchanged answer posts nothing and wakes nobody.
    if (!m_post || !m_post(this)) State.store(StateBeforeFresh, std::memory_order_release);
    return;
  }
  State.store(StateBeforeFresh, std::memory_order_release);
}

void DemainInfo::ScheduleRetry(uint64_t now) {
  // Failures in a row wait 1000, 2000, 4000 ms and so on to 256000, then stay at 300000.
  RetryDelayMs = RetryDelayMs == 0 ? kFirstRetryMs : std::min(RetryDelayMs * 2, kMaxRetryMs);
  RetryAtTick = now + RetryDelayMs;
}

}  // namespace NetLib
