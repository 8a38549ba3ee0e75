// Counts every host heap allocation in this benchmark binary (global operator new replaced), so
// the idle-frame benchmark can report how many a steady-state frame makes.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace gorse::bench::lua {
std::atomic<uint64_t> g_allocations{0};
uint64_t AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace gorse::bench::lua

void* operator new(std::size_t size) {
  gorse::bench::lua::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
