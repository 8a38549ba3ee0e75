// One pooled HTTP request object: runs a request record as a chain of asynchronous steps over the
// platform's HTTP client (prepare, send, upload block by block, headers, download block by block)
// and fills the response record. Shuts down exactly once per use, by finish or by abort.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "netlib/BaseRequest.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "platform/io/HttpRequest.h"

namespace NetLib {

class HttpRequest final : public BaseRequest {
 public:
  explicit HttpRequest(NetworkClient& client) : BaseRequest(client) {}

  // Network thread.
  void Init(HttpRequestCtx* reqCtx, HttpResponseCtx* respCtx, ChannelInfo* reporter, ChannelStatistic* stat);

  HttpResponseCtx* RespCtx = nullptr;
  HttpRequestCtx* ReqCtx() const { return m_reqCtx; }

  uint64_t GetMessageId() const override;
  RemotingCall* GetRemotingCall() const override { return m_reqCtx; }
  StepFn OnStepBefore() override;
  void Abort(ResultCode rcode, std::string_view msg) override;
  void Clear() override;

  // True once the body was read to its end (the exchange is complete even if an abort follows).
  bool BodyEnded() const { return m_bodyEnded.load(std::memory_order_acquire); }

 protected:
  void OnStepFinish() override;

 private:
  // What runs when the chain ends: the normal finish, the abort action, or nothing (taken).
  enum CallbackState : int { kCallbackTaken = 0, kFinishRequest = 1, kAbortAction = 2 };

  io::AsyncResult* OnStepSend();
  io::AsyncResult* OnStepStartUpload();
  io::AsyncResult* OnStepContinueUpload();
  io::AsyncResult* OnStepStartDownload();
  io::AsyncResult* OnStepContinueDownload();

  void ApplyHeaders();
  // The next block with bytes to send, or null.
  BufferBlock* NextUploadBlock();
  io::AsyncResult* BeginWriteCursor();
  void CacheRespCursor(bool isFinal);
  bool Aborting() const { return m_callback.load(std::memory_order_acquire) != kFinishRequest; }
  uint64_t Now() { return Timer.Tick(); }

  HttpRequestCtx* m_reqCtx = nullptr;
  std::unique_ptr<io::HttpRequest> m_req;
  std::shared_ptr<const io::HttpResponse> m_resp;
  bool m_streamOpen = false;  // the response body is being read
  // Upload: the block being written, and ownership of blocks that came from ReadCallback.
  BufferBlock* m_uploadCursor = nullptr;
  std::unique_ptr<BufferBlock> m_ownedUpload;
  // Download: the block being filled.
  std::unique_ptr<BufferBlock> m_cursor;
  int64_t m_requestLength = -1;
  bool m_encoded = false;  // the response has a Content-Encoding: progress counts wire bytes

  std::atomic<int> m_callback{kFinishRequest};
  // Written by Abort before its compare-and-swap publishes kAbortAction.
  ResultCode m_abortCode = ResultCode::Abort;
  std::string m_abortMsg;
  std::atomic<bool> m_bodyEnded{false};
};

}  // namespace NetLib
