#include "platform/engine/ComponentArena.h"

#include <new>

namespace engine {
namespace {
// Under AddressSanitizer every component gets its own heap block, so a use after free is
// still caught instead of landing in a recycled arena block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBypass = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBypass = true;
#else
constexpr bool kBypass = false;
#endif
#else
constexpr bool kBypass = false;
#endif
}  // namespace

ComponentArena::~ComponentArena() = default;

void* ComponentArena::Allocate(size_t size) {
  size = Rounded(size == 0 ? 1 : size);
  if (kBypass || size > kMaxPooled) return ::operator new(size);
  FreeBlock*& head = m_free[size / kAlignment];
  if (head) {
    void* block = head;
    head = head->next;
    return block;
  }
  if (static_cast<size_t>(m_end - m_cursor) < size) {
    // new[] of bytes is aligned to __STDCPP_DEFAULT_NEW_ALIGNMENT__ (16 on our targets).
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlignment);
    m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunkSize));
    m_cursor = m_chunks.back().get();
    m_end = m_cursor + kChunkSize;
  }
  void* block = m_cursor;
  m_cursor += size;
  return block;
}

void ComponentArena::Free(void* block, size_t size) {
  if (!block) return;
  size = Rounded(size == 0 ? 1 : size);
  if (kBypass || size > kMaxPooled) {
    ::operator delete(block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = m_free[size / kAlignment];
  m_free[size / kAlignment] = b;
}

}  // namespace engine
