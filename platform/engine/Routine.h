// Routine: a main-thread resumable routine written as a C++20 coroutine and driven by the
// loop's routine pass (after Update). Inside one:
//
//   co_await NextFrame();            // resumes in the next frame's routine pass
//   co_await WaitFrames(3);
//   co_await WaitSeconds(1.5);       // scaled game time; WaitSecondsRealtime for unscaled
//   co_await WaitFor(operation);     // an AsyncOperationPtr completing (a scene load, a worker job)
//   co_await WaitUntil([&] { return ready; });
//   co_await OtherRoutine();         // runs it as a child; resumes when it ends, rethrows its error
//
// Start one with Routines::Start (engine.routines()); it runs synchronously up to its first
// suspension. A routine bound to an owner object stops when the owner is destroyed or inactive.
// Name a lambda that captures by value before awaiting with it (`auto done = [ok](bool s) {...};
// co_await Child(done);`): GCC 12 destroys a capturing lambda written inside a co_await twice.
// scripts/check_await_lambdas.py (the engine.await_lambdas test) refuses the inline form.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "platform/engine/AsyncOperation.h"

namespace engine {

class Routines;

class Routine {
 public:
  enum class Wait : uint8_t { None, Frame, Time, UnscaledTime, Operation, Predicate, Child };

  struct promise_type {
    Wait wait = Wait::None;
    int64_t until = 0;  // frame number or nanoseconds, by `wait`
    AsyncOperationPtr operation;
    std::function<bool()> predicate;
    uint64_t child = 0;  // id of the child routine awaited
    std::exception_ptr error;       // thrown out of this routine
    std::exception_ptr childError;  // thrown out of the child it awaited
    Routines* scheduler = nullptr;
    uint64_t id = 0;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : m_handle(h) {}
  Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (m_handle) m_handle.destroy();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (m_handle) m_handle.destroy();
  }

  // Hands the coroutine over (to the scheduler).
  Handle Release() { return std::exchange(m_handle, {}); }

  bool valid() const { return static_cast<bool>(m_handle); }

  // `co_await child` inside another routine.
  struct ChildAwaiter;
  ChildAwaiter operator co_await() &&;

 private:
  Handle m_handle;
};

struct Routine::ChildAwaiter {
  Routine child;
  uint64_t id = 0;
  Handle parentHandle;
  bool await_ready() const noexcept { return !child.valid(); }
  bool await_suspend(Handle parent);
  void await_resume();
};

inline Routine::ChildAwaiter Routine::operator co_await() && { return ChildAwaiter{std::move(*this)}; }

namespace detail {
struct WaitAwaiter {
  Routine::Wait wait;
  int64_t amount;
  AsyncOperationPtr operation;
  std::function<bool()> predicate;

  bool await_ready() const noexcept {
    if (wait == Routine::Wait::Operation) return !operation || operation->isDone();
    return false;
  }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};
}  // namespace detail

inline detail::WaitAwaiter NextFrame() { return {Routine::Wait::Frame, 1, nullptr, nullptr}; }
inline detail::WaitAwaiter WaitFrames(int64_t frames) { return {Routine::Wait::Frame, frames < 1 ? 1 : frames, nullptr, nullptr}; }
detail::WaitAwaiter WaitSeconds(double seconds);
detail::WaitAwaiter WaitSecondsRealtime(double seconds);
inline detail::WaitAwaiter WaitFor(AsyncOperationPtr op) { return {Routine::Wait::Operation, 0, std::move(op), nullptr}; }
inline detail::WaitAwaiter WaitUntil(std::function<bool()> predicate) {
  return {Routine::Wait::Predicate, 0, nullptr, std::move(predicate)};
}

}  // namespace engine
