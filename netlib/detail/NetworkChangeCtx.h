// The one network-change marker of a client: posted at most once per change being handled.
#pragma once

#include <atomic>
#include <cstdint>

#include "netlib/SlistLinker.h"

namespace NetLib {

class NetworkClient;

class NetworkChangeCtx final : public Brindle::List::SlistLinker {
 public:
  explicit NetworkChangeCtx(NetworkClient& client) : m_client(client) {}

  // 0 = idle, 1 = a change is being handled. Any thread (platform notification threads).
  std::atomic<int32_t> State{0};

  // Posts the marker unless a change is already being handled.
  void Activate();
  void Frozen() { State.store(0, std::memory_order_release); }

 private:
  NetworkClient& m_client;
};

}  // namespace NetLib
