/*
 * Settles who releases the answer: the caller after one successful TakeResponse, otherwise this
 * handle's destructor.
 */
#include "netlib/HttpAsyncResult.h"

#include "netlib/HttpResponseCtx.h"

namespace NetLib {

HttpAsyncResult::~HttpAsyncResult() {
  if (RespCtx && !m_taken) RespCtx->Release();
}

HttpResponseCtx* HttpAsyncResult::TakeResponse() {
  if (!IsCompleted() || m_taken) return nullptr;
  m_taken = true;
  return RespCtx;
}

}  // namespace NetLib
