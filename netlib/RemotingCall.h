// What a caller fills in and sends: the common part of HTTP and UDP request records.
// The caller owns the record; while it is sent (from Send until its answer is handed out) the
// network thread owns its fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "netlib/SlistLinker.h"

namespace NetLib {

class NetworkClient;

class RemotingCall : public Brindle::List::SlistLinker {
 public:
  uint64_t MessageId = 0;  // 0 = no id: the answer is dropped unless a waiter asked for it
  std::string Url;
  int32_t MaxRetry = 0;    // retry budget; may become negative while waiting for an endpoint
  uint32_t TimeoutMs = 0;  // 0 = no hard deadline
  std::shared_ptr<void> UserCtx;

  // Posts the record to the running client. False (and logged) when no client runs or the record
  // is already on its way; it is then not sent and will not be answered.
  bool Send();
  // Asks the client to abort this record's current use: a running request ends with
  // Abort/"Aborted", a waiting one is answered so instead of being sent. An abort asked for while
  // the record is not on its way, or one that arrives after that use was answered, changes
  // nothing (not even a later use). False when no client runs.
  bool Abort();

  // True from Send until the answer is handed out.
  bool InFlight() const { return (m_flight.load(std::memory_order_acquire) & 1) != 0; }
  // Which use of the record this is: odd while it is on its way, even otherwise, and never the
  // same value for two uses. An abort carries the value it saw, so one that arrives after the
  // record was answered and sent again cannot stop the next use.
  uint64_t Flight() const { return m_flight.load(std::memory_order_acquire); }

  // --- network thread ---
  // Set by an abort while the record waits (deferred, pending during a reset); cleared when the
  // answer is handed out, so a record kept by the caller can be sent again.
  bool AbortMarked = false;
  // Marks the record as on its way; false if it already was.
  bool BeginFlight() {
    uint64_t current = m_flight.load(std::memory_order_acquire);
    return (current & 1) == 0 && m_flight.compare_exchange_strong(current, current + 1, std::memory_order_acq_rel);
  }
  void EndFlight() {
    AbortMarked = false;
    // Only the owner of the flight (the network thread, or a sender whose post failed) ends it.
    const uint64_t current = m_flight.load(std::memory_order_relaxed);
    if (current & 1) m_flight.store(current + 1, std::memory_order_release);
  }

 private:
  std::atomic<uint64_t> m_flight{0};
};

}  // namespace NetLib
