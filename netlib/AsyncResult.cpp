/*
 * Lets one thread wait for a completion that another marks. Notify stores the flag before setting
 * the event, so a woken waiter finds it set; the waits trust the flag, not the wake-up.
 */
#include "netlib/AsyncResult.h"

#include <thread>

namespace NetLib {

AsyncResult::AsyncResult(bool withEvent) {
  if (withEvent) m_event = std::make_unique<AutoResetEvent>();
}

void AsyncResult::Notify() {
  m_completed.store(true, std::memory_order_release);
  if (m_event) m_event->Set();
}

bool AsyncResult::Wait(std::optional<std::chrono::milliseconds> limit) {
  if (IsCompleted()) return true;
  // Without an event there is nothing to block on: false comes back at once, even with no limit
  // given.
  if (!m_event) return false;
  if (!limit) {
    while (!IsCompleted()) m_event->Wait();
    return true;
  }
  // A fixed end time keeps early wake-ups from stretching the limit.
  const auto until = std::chrono::steady_clock::now() + *limit;
  while (!IsCompleted()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return IsCompleted();
    m_event->WaitFor(left);
  }
  return true;
}

void AsyncResult::Polling(uint32_t sliceMs, const std::function<void(bool)>& callback) {
  for (;;) {
    if (m_event ? Wait(std::chrono::milliseconds(sliceMs)) : IsCompleted()) break;
    // A handle made without an event can only be watched, slice by slice.
    if (!m_event) std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    if (IsCompleted()) break;
    if (callback) callback(false);
  }
  if (callback) callback(true);
}

}  // namespace NetLib
