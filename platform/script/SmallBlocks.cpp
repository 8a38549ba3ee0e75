#include "platform/script/SmallBlocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace script::detail {

// Every block handed out for a small size holds at least its class's size, so a block given
// back under a smaller size (after a shrink that kept it) still fits the class it joins.

void* SmallBlocks::Take(size_t cls) {
  if (Free* f = m_heads[cls]) {
    m_heads[cls] = f->next;
    --m_counts[cls];
    return f;
  }
  return std::malloc(ClassSize(cls));
}

void SmallBlocks::Give(void* block, size_t cls) {
  if (m_counts[cls] >= kMaxPerClass) {
    std::free(block);
    return;
  }
  auto* f = static_cast<Free*>(block);
  f->next = m_heads[cls];
  m_heads[cls] = f;
  ++m_counts[cls];
}

void* SmallBlocks::Resize(void* ptr, size_t old, size_t size) {
  if (ptr == nullptr) old = 0;
  if (size == 0) {
    if (ptr == nullptr) return nullptr;
    if (old <= kMaxSize) Give(ptr, ClassOf(old == 0 ? 1 : old));
    else std::free(ptr);
    return nullptr;
  }
  if (ptr == nullptr) return size <= kMaxSize ? Take(ClassOf(size)) : std::malloc(size);
  if (old > kMaxSize) {
    if (size > kMaxSize) return std::realloc(ptr, size);
    // A big block shrinking to a small size becomes its class's size; when the C library
    // cannot move it, it stays as it is (it holds more than the class needs): a shrink never
    // fails.
    void* p = std::realloc(ptr, ClassSize(ClassOf(size)));
    return p != nullptr ? p : ptr;
  }
  const size_t from = ClassOf(old == 0 ? 1 : old);
  if (size <= kMaxSize && ClassOf(size) <= from) return ptr;  // fits the block it has
  void* fresh = size <= kMaxSize ? Take(ClassOf(size)) : std::malloc(size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, ptr, std::min(old, size));
  Give(ptr, from);
  return fresh;
}

void SmallBlocks::Clear() {
  for (size_t c = 0; c < kClasses; ++c) {
    while (Free* f = m_heads[c]) {
      m_heads[c] = f->next;
      std::free(f);
    }
    m_counts[c] = 0;
  }
}

size_t SmallBlocks::cached() const {
  size_t n = 0;
  for (size_t c : m_counts) n += c;
  return n;
}

}  // namespace script::detail
