// What a caller receives: the common part of HTTP and UDP response records. Pooled by the client;
// the caller holds a record from its delivery until Release().
#pragma once

#include <atomic>
#include <string>

#include "netlib/ReportCtx.h"
#include "netlib/ResultCode.h"
#include "netlib/SlistLinker.h"

namespace NetLib {

class NetworkClient;

class RemotingBack : public Brindle::List::SlistLinker {
 public:
  explicit RemotingBack(NetworkClient& client) : m_client(&client) {}

  ResultCode Rcode = ResultCode::Unknown;
  std::string ErrorMsg;
  // The ticks of the attempt that gave this answer; zeros for an answer given without one.
  ExchangeTimes Times;

  // Returns the record to the client's pool. A second Release of the same delivery is ignored
  // (and logged), so a caller bug cannot put one record on the queue twice.
  bool Release();

  // --- network thread ---
  void MarkDelivered() { m_withCaller.store(true, std::memory_order_release); }
  NetworkClient& Client() const { return *m_client; }

 private:
  NetworkClient* m_client;
  std::atomic<bool> m_withCaller{false};
};

}  // namespace NetLib
