// A cursor that takes bytes from the front of a response's body across block boundaries.
// Main thread; pooled by NetLibManager.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "netlib/BufferBlock.h"
#include "netlib/HttpResponseCtx.h"

namespace net {

class HttpBufferReader : public std::enable_shared_from_this<HttpBufferReader> {
 public:
  HttpBufferReader* Next = nullptr;  // pool link
  NetLib::HttpResponseCtx* RespCtx = nullptr;
  NetLib::BufferBlock* Cursor = nullptr;
  int64_t TotalRead = 0;
  int32_t ReadBytes = 0;

  void Init(NetLib::HttpResponseCtx* respCtx);
  // The next byteNumber bytes, or none with nothing taken: byteNumber negative, beyond
  // GetLeftLength(), or beyond what the body chain really holds (a body a WriteCallback took
  // has a length but no blocks).
  std::optional<std::vector<uint8_t>> read(int32_t byteNumber);
  // ContentLength - TotalRead, both as signed 32-bit values.
  int32_t GetLeftLength() const;
  bool End() const { return GetLeftLength() <= 0; }
  void Clear() {
    RespCtx = nullptr;
    Cursor = nullptr;
  }
};

}  // namespace net
