// The platform's signed 32-bit millisecond tick count, behind a seam so tests drive time by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace NetLib {

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Milliseconds; wraps after about 24.8 days like the platform counter.
  virtual int32_t Now() const = 0;

  // The steady clock, as a process-wide shared source.
  static std::shared_ptr<TickSource> System();
};

// A clock that moves only when told to. Any thread may read it; tests advance it.
class ManualTickSource final : public TickSource {
 public:
  explicit ManualTickSource(int32_t start = 1) : m_now(start) {}
  int32_t Now() const override { return m_now.load(std::memory_order_acquire); }
  void Set(int32_t value) { m_now.store(value, std::memory_order_release); }
  // Wraps like the platform counter (unsigned arithmetic, then reinterpreted).
  void Advance(uint32_t ms) {
    int32_t cur = m_now.load(std::memory_order_relaxed);
    while (!m_now.compare_exchange_weak(cur, static_cast<int32_t>(static_cast<uint32_t>(cur) + ms),
                                        std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<int32_t> m_now;
};

}  // namespace NetLib
