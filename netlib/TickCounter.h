// A 64-bit millisecond clock extended from the 32-bit platform tick: every wrap of the 32-bit
// counter carries into bit 32. Monotonic as long as it is read at least once every 2^31 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "netlib/TickSource.h"

namespace NetLib {

class TickCounter {
 public:
  explicit TickCounter(std::shared_ptr<TickSource> source = TickSource::System());

  // Reads the source and returns the extended value. Safe from any thread: the update is a
  // compare-and-swap on LastTick, so concurrent readers never move the clock backwards.
  uint64_t Tick();
  // Aligns this clock with another one so that both share one time base.
  void Sync(uint64_t lastTick) { m_lastTick.store(lastTick, std::memory_order_release); }
  uint64_t LastTick() const { return m_lastTick.load(std::memory_order_acquire); }

  // The extension rule on its own: bits 0-30 from t; when bit 31 differs from the last value,
  // 2^31 is added to the upper part.
  static uint64_t Extend(uint64_t last, uint32_t t) {
    return (t & 0x7FFFFFFFull) | ((last + ((last ^ t) & 0x80000000ull)) & ~0x7FFFFFFFull);
  }

  const std::shared_ptr<TickSource>& Source() const { return m_source; }

 private:
  std::shared_ptr<TickSource> m_source;
  std::atomic<uint64_t> m_lastTick;
};

}  // namespace NetLib
