// An auto-reset event: Set wakes one waiter (or the next one to wait) and resets itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace NetLib {

class AutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(m_mutex);
      m_set = true;
    }
    m_cv.notify_one();
  }
  // True when the event was set within `timeout` (it is then reset).
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_set; })) return false;
    m_set = false;
    return true;
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_set; });
    m_set = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

}  // namespace NetLib
