// A cursor that appends bytes to a request's body, filling blocks of a chosen size and adding new
// blocks as needed. Main thread; pooled by NetLibManager.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "netlib/BufferBlock.h"
#include "netlib/HttpRequestCtx.h"

namespace net {

class HttpBufferWriter : public std::enable_shared_from_this<HttpBufferWriter> {
 public:
  // Largest block a writer makes: a script asking for more gets a refusal, not a huge allocation.
  static constexpr int32_t kMaxBufferSize = 16 * 1024 * 1024;

  HttpBufferWriter* Next = nullptr;  // pool link
  NetLib::HttpRequestCtx* ReqCtx = nullptr;
  int32_t BufferSize = 0;
  NetLib::BufferBlock* Cursor = nullptr;

  // Binds the writer to reqCtx and appends its first, empty block. False (logged, nothing bound)
  // for a null record or a size outside 1..kMaxBufferSize.
  bool Init(NetLib::HttpRequestCtx* reqCtx, int32_t size);
  // Appends every byte to the body. False only when the writer is not bound.
  bool write(std::span<const uint8_t> bytes);
  void Clear() {
    ReqCtx = nullptr;
    Cursor = nullptr;
  }
};

}  // namespace net
