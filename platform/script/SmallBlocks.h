// SmallBlocks: the Lua allocator's cache of small freed blocks, by size class. Scripts make and
// drop many small objects a frame (tween handles, vectors, closures); the C library's own cache
// holds only a few blocks per size, so a frame's worth went through its slow paths each time.
// Bounded per class; main thread only (the allocator runs inside the VM).
#pragma once

#include <array>
#include <cstddef>

namespace script::detail {

class SmallBlocks {
 public:
  static constexpr size_t kGranule = 16;
  static constexpr size_t kMaxSize = 256;      // larger blocks go to the C library directly
  static constexpr size_t kMaxPerClass = 4096;  // at most 1 MiB cached over all classes

  SmallBlocks() = default;
  ~SmallBlocks() { Clear(); }
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  // The lua_Alloc contract on blocks: old is the block's size (0 when ptr is null), size the
  // size wanted (0 frees). Returns null only when the C library has no memory for a growth.
  void* Resize(void* ptr, size_t old, size_t size);
  // Gives every cached block back to the C library.
  void Clear();
  size_t cached() const;

 private:
  static size_t ClassOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }
  static size_t ClassSize(size_t cls) { return (cls + 1) * kGranule; }
  void* Take(size_t cls);
  void Give(void* block, size_t cls);

  struct Free {
    Free* next;
  };
  static constexpr size_t kClasses = kMaxSize / kGranule;
  std::array<Free*, kClasses> m_heads{};
  std::array<size_t, kClasses> m_counts{};
};

}  // namespace script::detail
