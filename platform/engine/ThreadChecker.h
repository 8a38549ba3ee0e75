// A debug check that an object's thread-bound members run on the one thread they belong to (the
// network thread, the thread that drains a queue): binds to a thread, reports a call from another.
#pragma once

#include <atomic>
#include <source_location>
#include <string_view>
#include <thread>

namespace engine {

class ThreadChecker {
 public:
  // Unbound: the first Check binds it to the calling thread (or call Bind).
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // Binds to the calling thread; a thread that takes over (a restarted worker) binds again.
  void Bind() { m_owner.store(std::this_thread::get_id(), std::memory_order_release); }
  // The next Check binds again.
  void Detach() { m_owner.store(std::thread::id(), std::memory_order_release); }
  bool Bound() const { return m_owner.load(std::memory_order_acquire) != std::thread::id(); }

  // True on the bound thread (binding an unbound checker). Otherwise reports the call: logs
  // "Thread check failed: <what> ..." with the caller's location, counts it, and in debug builds
  // stops at the mistake (unless switched off for tests of the checked path).
  bool Check(std::string_view what, std::source_location where = std::source_location::current()) const {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner = m_owner.load(std::memory_order_acquire);
    if (owner == self) return true;
    if (owner == std::thread::id() && m_owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) return true;
    if (owner == self) return true;
    Report(what, where);
    return false;
  }
  // The same test without reporting.
  bool OnOwnerThread() const { return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }

  // Debug builds abort on a failed check by default; tests of the checked path switch that off.
  static void SetAbortOnFailure(bool enabled);
  static bool AbortOnFailure();
  // Failed checks in this process so far (tests).
  static long Failures();

 private:
  static void Report(std::string_view what, const std::source_location& where);

  mutable std::atomic<std::thread::id> m_owner{};
};

}  // namespace engine
