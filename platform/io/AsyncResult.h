// The handle of one asynchronous operation of the I/O layer (begin/end pattern), and its callback.
// Owned by the object that started the operation; see the lifetime rule below.
#pragma once

#include <atomic>
#include <functional>

namespace io {

class AsyncResult;

// Invoked once per operation with the operation's handle. Bind it once and pass the same callback to
// every Begin call: it is copied per operation, which does not allocate when it captures no more than
// a pointer or two.
using AsyncCallback = std::function<void(AsyncResult*)>;

// Identity of an operation in flight. `AsyncState()` is the opaque pointer given to the Begin call, so a
// caller can tell which of its operations completed (a compare-and-swap on "the operation in flight"
// works on these pointers).
//
// Lifetime: a handle stays valid while its owner (for instance the `HttpRequest`) lives and until two
// further operations have been begun on that owner. The I/O layer never touches a handle after calling
// its callback, so the callback may start the next operation at once.
class AsyncResult {
 public:
  AsyncResult() = default;
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;

  void* AsyncState() const { return m_state; }
  // True when the operation finished inside its Begin call: the callback ran on the calling thread
  // before Begin returned.
  bool CompletedSynchronously() const { return m_synchronous; }
  bool IsCompleted() const { return m_completed.load(std::memory_order_acquire); }

 protected:
  void Arm(void* state) {
    m_state = state;
    m_synchronous = false;
    m_completed.store(false, std::memory_order_relaxed);
  }
  void MarkCompleted(bool synchronous) {
    m_synchronous = synchronous;
    m_completed.store(true, std::memory_order_release);
  }

 private:
  void* m_state = nullptr;
  bool m_synchronous = false;
  std::atomic<bool> m_completed{false};
};

}  // namespace io
