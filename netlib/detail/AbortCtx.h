// The message that asks the network thread to abort one request record. Made by
// RemotingCall::Abort and freed by the handler that consumes it.
#pragma once

#include "netlib/RemotingCall.h"

namespace NetLib {

class AbortCtx final : public Brindle::List::SlistLinker {
 public:
  explicit AbortCtx(RemotingCall* call) : Call(call), Flight(call->Flight()) {}
  RemotingCall* Call;
  // The use of the record the abort was asked for (RemotingCall::Flight when it was made).
  uint64_t Flight;
};

}  // namespace NetLib
