/*
 * Appends bytes to a request's body as a chain of blocks and raises ContentLength by what it
 * copies. Init must succeed before write. The body owns the blocks; the writer only points at the
 * one it fills.
 */
#include "net/HttpBufferWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/Log.h"

namespace net {

bool HttpBufferWriter::Init(NetLib::HttpRequestCtx* reqCtx, int32_t size) {
  // Clearing first means a refused Init leaves the writer unbound, so a later write fails instead
  // of reaching the earlier request.
  Clear();
  if (reqCtx == nullptr) {
    engine::Log::Error("HttpBufferWriter.Init: no request record");
    return false;
  }
  if (size < 1 || size > kMaxBufferSize) {
    engine::Log::Errorf("HttpBufferWriter.Init: block size {} is outside 1..{}", size, kMaxBufferSize);
    return false;
  }
  ReqCtx = reqCtx;
  BufferSize = size;
  auto block = std::make_unique<NetLib::BufferBlock>(size);
  Cursor = block.get();
  reqCtx->Bodys.PushTail(std::move(block));
  return true;
}

bool HttpBufferWriter::write(std::span<const uint8_t> bytes) {
  if (ReqCtx == nullptr || Cursor == nullptr) {
    engine::Log::Error("HttpBufferWriter.write: the writer is not bound to a request (Init first)");
    return false;
  }
  while (!bytes.empty()) {
    // Another writer (or AppendBody) may have added blocks since: keep bytes in body order by only
    // ever filling the last block.
    if (Cursor->IsFull() || ReqCtx->Bodys.Tail() != Cursor) {
      auto block = std::make_unique<NetLib::BufferBlock>(BufferSize);
      Cursor = block.get();
      ReqCtx->Bodys.PushTail(std::move(block));
    }
    // Copies what fits and loops for the rest: with empty blocks of 4 bytes, 10 bytes go in as 4,
    // 4 and 2.
    const size_t room = static_cast<size_t>(Cursor->Capacity() - Cursor->Bytes);
    const size_t n = std::min(room, bytes.size());
    std::memcpy(Cursor->Data().data() + Cursor->Bytes, bytes.data(), n);
    Cursor->Bytes += static_cast<int32_t>(n);
    ReqCtx->ContentLength += static_cast<int64_t>(n);
    bytes = bytes.subspan(n);
  }
  return true;
}

}  // namespace net
