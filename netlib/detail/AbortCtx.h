// The message that asks the network thread to abort one request record. Made by
// RemotingCall::Abort and freed by the handler that consumes it.
#pragma once

#include "netlib/RemotingCall.h"

namespace NetLib {

class AbortCtx final : public Brindle::List::SlistLinker {
 public:
  explicit AbortCtx(RemotingCall* call) : Call(call) {}
  RemotingCall* Call;
};

}  // namespace NetLib
