/*
 * Collapses repeated change notifications into one posted marker by swapping State from 0 to 1.
 */
#include "netlib/detail/NetworkChangeCtx.h"

#include "netlib/NetworkClient.h"

namespace NetLib {

void NetworkChangeCtx::Activate() {
  int32_t idle = 0;
  if (!State.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return;
  // A failed post must return State to idle, or later changes would be dropped.
  if (!m_client.Notify(this)) Frozen();
}

}  // namespace NetLib
