/*
 * Copies bytes out of a response's chain of body blocks. Init starts at the head block; between
 * reads, ReadBytes is the offset inside the current block and TotalRead the count over the whole
 * body.
 */
#include "net/HttpBufferReader.h"

#include <algorithm>
#include <cstring>

namespace net {

void HttpBufferReader::Init(NetLib::HttpResponseCtx* respCtx) {
  RespCtx = respCtx;
  Cursor = respCtx ? respCtx->Bodys.Head() : nullptr;
  ReadBytes = 0;
  TotalRead = 0;
}

int32_t HttpBufferReader::GetLeftLength() const {
  if (RespCtx == nullptr) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(RespCtx->ContentLength)) - static_cast<int32_t>(static_cast<uint32_t>(TotalRead));
}

std::optional<std::vector<uint8_t>> HttpBufferReader::read(int32_t byteNumber) {
  if (byteNumber < 0 || byteNumber > GetLeftLength()) return std::nullopt;
  std::vector<uint8_t> out(static_cast<size_t>(byteNumber));
  // The position moves in local copies and is stored only after the loop, so a failed read changes
  // nothing. With blocks of 4 and 6 bytes, read(5) takes 4, then 1, and leaves ReadBytes at 1.
  NetLib::BufferBlock* cursor = Cursor;
  int32_t readBytes = ReadBytes;
  size_t filled = 0;
  while (filled < out.size()) {
    if (cursor == nullptr) return std::nullopt;  // the chain ended first: take nothing
    if (readBytes >= cursor->Bytes) {
      cursor = cursor->Next;
      readBytes = 0;
      continue;
    }
    const size_t n = std::min(out.size() - filled, static_cast<size_t>(cursor->Bytes - readBytes));
    std::memcpy(out.data() + filled, cursor->Data().data() + readBytes, n);
    filled += n;
    readBytes += static_cast<int32_t>(n);
  }
  Cursor = cursor;
  ReadBytes = readBytes;
  TotalRead += byteNumber;
  return out;
}

}  // namespace net
