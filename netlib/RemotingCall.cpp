/*
 * Posts a request record, or an abort for it, to the running network client; the flight counter
 * keeps one record from being queued twice.
 */
#include "netlib/RemotingCall.h"

#include <memory>

#include "netlib/detail/AbortCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"

namespace NetLib {

bool RemotingCall::Send() {
  NetworkClient* client = NetworkClient::Instance();
  if (!client) {
    engine::Log::Errorf("netlib: cannot send {}: the network client is not running", Url);
    return false;
  }
  if (!BeginFlight()) {
    engine::Log::Errorf("netlib: request {} (id {}) is already on its way; not sent again", Url, MessageId);
    return false;
  }
  if (!client->Notify(this)) {
    // No answer will come to end this flight, so it ends here; otherwise every later Send would be
    // refused as already on its way.
    EndFlight();
    engine::Log::Errorf("netlib: cannot send {}: the network client has shut down", Url);
    return false;
  }
  return true;
}

bool RemotingCall::Abort() {
  NetworkClient* client = NetworkClient::Instance();
  if (!client) return false;
  auto ctx = std::make_unique<AbortCtx>(this);
  if (!client->Notify(ctx.get())) return false;
  ctx.release();  // the network thread's handler frees it
  return true;
}

}  // namespace NetLib
