/*
 * Collects a request's body blocks, posts the request to the network thread behind a wait handle,
 * and clears the record between uses.
 */
#include "netlib/HttpRequestCtx.h"

#include "netlib/HttpAsyncResult.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"

namespace NetLib {

void HttpRequestCtx::AppendBody(std::unique_ptr<BufferBlock> block) {
  if (!block) return;
  // Must come before the move below, which leaves block null.
  ContentLength += block->Bytes;
  Bodys.PushTail(std::move(block));
}

void HttpRequestCtx::AppendBody(std::span<uint8_t> data, int32_t length) {
  AppendBody(std::make_unique<BufferBlock>(data, length));
}

void HttpRequestCtx::AppendBody(std::string_view text) { AppendBody(BufferBlock::CopyOf(text)); }

std::shared_ptr<HttpAsyncResult> HttpRequestCtx::WaitResponse() {
  NetworkClient* client = NetworkClient::Instance();
  if (!client) {
    engine::Log::Errorf("netlib: cannot send {}: the network client is not running", Url);
    return nullptr;
  }
  // Claims the record, so a second send stops here; if Notify then refuses the handle, EndFlight
  // gives the claim back.
  if (!BeginFlight()) {
    engine::Log::Errorf("netlib: request {} (id {}) is already on its way; not sent again", Url, MessageId);
    return nullptr;
  }
  auto result = std::make_shared<HttpAsyncResult>(this);
  // The queue carries only a raw pointer, so the handle is pinned before Notify: the network
  // thread may reach it before Notify even returns.
  result->Pin();
  if (!client->Notify(result.get())) {
    result->Unpin();
    EndFlight();
    engine::Log::Errorf("netlib: cannot send {}: the network client has shut down", Url);
    return nullptr;
  }
  return result;
}

void HttpRequestCtx::ResetForReuse() {
  Headers.Clear();
  Bodys.Clear();
  // AppendBody only adds to this count, so it is zeroed together with Bodys.
  ContentLength = 0;
  MaxRetry = 0;
  UserCtx.reset();
  BeginCallback = nullptr;
  ReadCallback = nullptr;
  WriteCallback = nullptr;
  FinishCallback = nullptr;
  MinBytesPerSec = 0;
  UploadProgress.store(0);
  DownloadProgress.store(0);
  DownloadSpeed.store(0);
  AbortMarked = false;
}

}  // namespace NetLib
