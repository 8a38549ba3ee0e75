/*
 * Wipes a response record so its next use inherits no status, headers, body or request pointer.
 */
#include "netlib/HttpResponseCtx.h"

namespace NetLib {

void HttpResponseCtx::ClearForPool() {
  Rcode = ResultCode::Unknown;
  ErrorMsg.clear();
  Status = 0;
  Desc.clear();
  Headers.Clear();
  Bodys.Clear();
  ContentLength = 0;
  ReqCtx = nullptr;
  Times = {};
}

}  // namespace NetLib
