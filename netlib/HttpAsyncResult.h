// A blocking wait for one HTTP request: the answer goes here instead of to the response queue.
#pragma once

#include "netlib/AsyncResult.h"

namespace NetLib {

class HttpRequestCtx;
class HttpResponseCtx;

class HttpAsyncResult final : public AsyncResult {
 public:
  explicit HttpAsyncResult(HttpRequestCtx* reqCtx) : AsyncResult(true), ReqCtx(reqCtx) {}
  // An answer nobody took goes back to the client's pool.
  ~HttpAsyncResult() override;

  HttpRequestCtx* const ReqCtx;
  // Set by the network thread before the event; read it after Wait returned true.
  HttpResponseCtx* RespCtx = nullptr;

  // The answer, now owned by the caller (who Releases it); null before completion.
  HttpResponseCtx* TakeResponse();

 private:
  bool m_taken = false;
};

}  // namespace NetLib
