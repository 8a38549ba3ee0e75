// A bounded free list of equal-sized memory blocks shared by every thread, and an allocator over it:
// for objects made once per request that are too big for malloc's per-thread cache (its large-chunk
// path costs several hundred instructions each way, and consolidates every other free chunk first).
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace io {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kPoolBlocks = false;  // every block its own allocation: the sanitizers see each use
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kPoolBlocks = false;
#else
inline constexpr bool kPoolBlocks = true;
#endif
#else
inline constexpr bool kPoolBlocks = true;
#endif

// `Keep` blocks at most stay in the list (at most Keep * Size bytes held), the rest are freed.
template <std::size_t Size, std::size_t Keep>
class BlockPool {
 public:
  // Never destroyed: blocks may come back from objects that outlive static destruction.
  static BlockPool& Instance() {
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

  void* Take() {
    if constexpr (kPoolBlocks) {
      std::lock_guard lock(m_mutex);
      if (!m_free.empty()) {
        void* block = m_free.back();
        m_free.pop_back();
        return block;
      }
    }
    return ::operator new(Size);
  }

  void Give(void* block) noexcept {
    if constexpr (kPoolBlocks) {
      std::lock_guard lock(m_mutex);
      if (m_free.size() < Keep) {
        m_free.push_back(block);  // capacity reserved: never throws
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  BlockPool() { m_free.reserve(Keep); }

  std::mutex m_mutex;
  std::vector<void*> m_free;
};

// For std::allocate_shared: single objects (the shared block of object and counts) come from a
// BlockPool of their exact size.
template <typename T, std::size_t Keep>
struct PoolAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = PoolAllocator<U, Keep>;
  };

  PoolAllocator() = default;
  template <typename U>
  PoolAllocator(const PoolAllocator<U, Keep>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks have operator new's alignment");
    if (n == 1) return static_cast<T*>(BlockPool<sizeof(T), Keep>::Instance().Take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1) BlockPool<sizeof(T), Keep>::Instance().Give(p);
    else ::operator delete(p);
  }
  template <typename U>
  bool operator==(const PoolAllocator<U, Keep>&) const noexcept {
    return true;
  }
};

}  // namespace io
