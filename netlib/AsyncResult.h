// Waitable completions posted to the network thread: the base with its event, and the flush handle.
// Shared between the waiting thread and the client; the client keeps the handle alive while it
// holds it, so a waiter that gives up never leaves the client with a dangling pointer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "netlib/detail/AutoResetEvent.h"
#include "netlib/SlistLinker.h"

namespace NetLib {

class AsyncResult : public Brindle::List::SlistLinker, public std::enable_shared_from_this<AsyncResult> {
 public:
  explicit AsyncResult(bool withEvent);

  // Network thread: marks the completion and sets the event.
  void Notify();
  bool IsCompleted() const { return m_completed.load(std::memory_order_acquire); }

  // Waits for the completion, without limit or for at most `limit`; true when it completed.
  bool Wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Waits in slices of `sliceMs`: callback(false) after each slice without the completion,
  // callback(true) once it completed.
  void Polling(uint32_t sliceMs, const std::function<void(bool)>& callback);

  // --- network thread ---
  // Pins the handle while it travels through the client; Unpin hands the reference back.
  void Pin() { m_self = shared_from_this(); }
  std::shared_ptr<AsyncResult> Unpin() { return std::move(m_self); }

 private:
  std::unique_ptr<AutoResetEvent> m_event;
  std::atomic<bool> m_completed{false};
  std::shared_ptr<AsyncResult> m_self;
};

class FlushAsyncResult final : public AsyncResult {
 public:
  explicit FlushAsyncResult(bool block) : AsyncResult(block) {}
};

}  // namespace NetLib
