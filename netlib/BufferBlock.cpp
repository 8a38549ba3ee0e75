/*
 * Allocates, wraps and frees the blocks of a byte chain. The size alone picks the source: exactly
 * kReceiveSize comes from the pool, any other size from the heap.
 */
#include "netlib/BufferBlock.h"

#include <algorithm>
#include <cstring>

#include "platform/io/BlockPool.h"

namespace NetLib {

namespace {
// Enough for the blocks of the responses a busy client has in hand at once; the rest are freed.
using ReceivePool = io::BlockPool<BufferBlock::kReceiveSize, 64>;

// Pooled buffers may hold an earlier user's bytes, hence the clearing on every take.
uint8_t* NewZeroed(size_t size, bool pooled) {
  void* p = pooled ? ReceivePool::Instance().Take() : ::operator new[](size);
  return static_cast<uint8_t*>(std::memset(p, 0, size));
}
}  // namespace

void BufferBlockFree::operator()(uint8_t* p) const noexcept {
  if (pooled) ReceivePool::Instance().Give(p);
  else ::operator delete[](p);
}

// The deleter records the same size test as the allocation; if the two differed, a buffer would go
// back to the wrong place.
BufferBlock::BufferBlock(int32_t size)
    : m_owned(NewZeroed(static_cast<size_t>(std::max(size, 0)), size == kReceiveSize), BufferBlockFree{size == kReceiveSize}),
      m_data(m_owned.get(), static_cast<size_t>(std::max(size, 0))) {}

// With 100 bytes of data, a count of 150 becomes 100 and -5 becomes 0.
BufferBlock::BufferBlock(std::span<uint8_t> data, int32_t bytes)
    : Bytes(std::clamp<int32_t>(bytes, 0, static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX)))),
      m_data(data) {}

std::unique_ptr<BufferBlock> BufferBlock::CopyOf(std::string_view text) {
  auto block = std::make_unique<BufferBlock>(static_cast<int32_t>(text.size()));
  if (!text.empty()) std::memcpy(block->m_owned.get(), text.data(), text.size());
  block->Bytes = static_cast<int32_t>(text.size());
  return block;
}

}  // namespace NetLib
