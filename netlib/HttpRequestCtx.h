// The HTTP request record a caller fills in and sends: method, headers, body, host-side hooks,
// speed rule, and the progress values the running request writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "netlib/BufferChain.h"
#include "netlib/HeaderList.h"
#include "netlib/RemotingCall.h"

namespace NetLib {

class HttpAsyncResult;
class HttpResponseCtx;

class HttpRequestCtx final : public RemotingCall {
 public:
  std::string Method = "GET";
  HeaderList Headers;
  BufferChain Bodys;
  int64_t ContentLength = 0;

  // Host-side hooks. They run on the network thread or an I/O completion thread while the request
  // runs, so they are for host code only (files, metrics): nothing a script supplies may be
  // installed here directly; script-facing layers marshal to the main thread instead.
  // An exception thrown by Begin/Read/Write ends the request like a transport error (Except).
  std::function<void(HttpRequestCtx&)> BeginCallback;
  // Supplies the body block by block; null ends it. A block switches on chunked transfer.
  std::function<std::unique_ptr<BufferBlock>()> ReadCallback;
  // Takes each downloaded block, then null once at the end. The body then bypasses Bodys.
  std::function<void(std::unique_ptr<BufferBlock>)> WriteCallback;
  // Called when the exchange ends, before delivery; a throw turns the result into Except.
  std::function<void(HttpResponseCtx&)> FinishCallback;

  uint32_t MinBytesPerSec = 0;  // 0 = no low-speed rule
  // Written by the running request, readable from any thread.
  std::atomic<float> UploadProgress{0}, DownloadProgress{0}, DownloadSpeed{0};

  void SetHeader(std::string_view key, std::string_view value) { Headers.Set(key, value); }
  std::string_view GetHeader(std::string_view key) const { return Headers.Get(key); }

  void AppendBody(std::unique_ptr<BufferBlock> block);
  // Wraps the caller's bytes without copying; they must stay alive until the answer arrives.
  void AppendBody(std::span<uint8_t> data, int32_t length);
  void AppendBody(std::span<uint8_t> data) { AppendBody(data, static_cast<int32_t>(data.size())); }
  // Copies the text into one block.
  void AppendBody(std::string_view text);

  // Sends the record so that its answer goes to the returned handle instead of the response
  // queue. Null when no client runs or the record is already on its way.
  std::shared_ptr<HttpAsyncResult> WaitResponse();

  // Back to a fresh state (headers, body, hooks, retry, progress); not while it is on its way.
  void ResetForReuse();
};

}  // namespace NetLib
