#include "netlib/RemotingBack.h"

#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"

namespace NetLib {

bool RemotingBack::Release() {
  bool expected = true;
  if (!m_withCaller.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) {
    engine::Log::Warning("netlib: a response record was released twice; the second release is ignored");
    return false;
  }
  // After the client's last drain the record simply stays where it is; the client frees it.
  return m_client->Notify(this);
}

}  // namespace NetLib
