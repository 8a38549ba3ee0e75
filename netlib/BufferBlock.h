// One block of a byte chain: a buffer, the count of valid bytes from its start, and a chain link.
// A block either owns a zero-filled buffer or wraps the caller's bytes without copying. Receive-size
// buffers (one or more per response) come from a small shared pool.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace NetLib {

// Frees an owned buffer the way it was allocated (pooled receive buffers go back to the pool).
struct BufferBlockFree {
  bool pooled = false;
  void operator()(uint8_t* p) const noexcept;
};

class BufferBlock {
 public:
  // Receive and download blocks.
  static constexpr int32_t kReceiveSize = 1200;
  // File upload blocks.
  static constexpr int32_t kUploadSize = 1024;

  // Owns a zero-filled buffer of `size` bytes; Bytes is 0.
  explicit BufferBlock(int32_t size);
  // Wraps `data` without copying and takes `bytes` of it as valid (clamped to the buffer).
  // The caller keeps `data` alive for as long as the block is in use.
  BufferBlock(std::span<uint8_t> data, int32_t bytes);
  // Owns a copy of `text`; for small bodies built by the host.
  static std::unique_ptr<BufferBlock> CopyOf(std::string_view text);

  BufferBlock(const BufferBlock&) = delete;
  BufferBlock& operator=(const BufferBlock&) = delete;

  std::span<uint8_t> Data() const { return m_data; }
  int32_t Capacity() const { return static_cast<int32_t>(m_data.size()); }
  std::span<const uint8_t> Valid() const { return {m_data.data(), static_cast<size_t>(Bytes)}; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(m_data.data()), static_cast<size_t>(Bytes)}; }
  bool IsFull() const { return Bytes >= Capacity(); }

  int32_t Bytes = 0;
  BufferBlock* Next = nullptr;

 private:
  std::unique_ptr<uint8_t[], BufferBlockFree> m_owned;
  std::span<uint8_t> m_data;
};

}  // namespace NetLib
