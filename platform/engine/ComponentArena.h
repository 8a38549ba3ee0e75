// ComponentArena: where the Engine's components live. Components are allocated from large
// chunks, so the components a frame pass walks sit close together in memory instead of being
// scattered among scene objects, names and vectors; freed blocks are reused by size class.
// Main thread only, like the components themselves.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace engine {

class ComponentArena {
 public:
  static constexpr size_t kAlignment = 16;
  static constexpr size_t kMaxPooled = 1024;  // larger components come from the heap

  ComponentArena() = default;
  ~ComponentArena();
  ComponentArena(const ComponentArena&) = delete;
  ComponentArena& operator=(const ComponentArena&) = delete;

  // 16-byte aligned storage for size bytes.
  void* Allocate(size_t size);
  void Free(void* block, size_t size);

  size_t chunkCount() const { return m_chunks.size(); }

 private:
  static constexpr size_t kChunkSize = 64 * 1024;
  static size_t Rounded(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

  struct FreeBlock {
    FreeBlock* next;
  };
  std::vector<std::unique_ptr<std::byte[]>> m_chunks;
  std::byte* m_cursor = nullptr;
  std::byte* m_end = nullptr;
  std::array<FreeBlock*, kMaxPooled / kAlignment + 1> m_free{};
};

}  // namespace engine
