// The HTTP response record: status, headers, body (unless a WriteCallback took it) and the request
// it answers. Pooled by the client; held by the caller from delivery until Release().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netlib/BufferChain.h"
#include "netlib/HeaderList.h"
#include "netlib/RemotingBack.h"

namespace NetLib {

class HttpRequestCtx;

class HttpResponseCtx final : public RemotingBack {
 public:
  using RemotingBack::RemotingBack;

  int32_t Status = 0;  // 0 when none was received
  std::string Desc;
  HeaderList Headers;
  BufferChain Bodys;
  int64_t ContentLength = 0;  // body bytes received, also when a WriteCallback took them
  HttpRequestCtx* ReqCtx = nullptr;

  std::string_view GetHeader(std::string_view key) const { return Headers.Get(key); }
  std::string BodyText() const { return Bodys.ToString(); }

  // Network thread, when the record returns to its pool.
  void ClearForPool();
};

}  // namespace NetLib
