#include "netlib/TickCounter.h"

#include <chrono>

namespace NetLib {

namespace {
class SystemTickSource final : public TickSource {
 public:
  int32_t Now() const override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
  }
};
}  // namespace

std::shared_ptr<TickSource> TickSource::System() {
  static const std::shared_ptr<TickSource> source = std::make_shared<SystemTickSource>();
  return source;
}

TickCounter::TickCounter(std::shared_ptr<TickSource> source)
    : m_source(std::move(source)), m_lastTick(static_cast<uint32_t>(m_source->Now())) {}

uint64_t TickCounter::Tick() {
  const uint32_t t = static_cast<uint32_t>(m_source->Now());
  uint64_t last = m_lastTick.load(std::memory_order_acquire);
  for (;;) {
    // A reader that sampled the source before another reader stored a later value holds a stale
    // t; extending from it would read as a wrap and leap 2^31 ms ahead. Keep the later value.
    if (static_cast<int32_t>(t - static_cast<uint32_t>(last)) <= 0) return last;
    const uint64_t next = Extend(last, t);
    if (m_lastTick.compare_exchange_weak(last, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return next;
    }
  }
}

}  // namespace NetLib
