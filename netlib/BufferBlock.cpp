#include "netlib/BufferBlock.h"

#include <algorithm>
#include <cstring>

namespace NetLib {

BufferBlock::BufferBlock(int32_t size)
    : m_owned(std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(size, 0)))),
      m_data(m_owned.get(), static_cast<size_t>(std::max(size, 0))) {}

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
