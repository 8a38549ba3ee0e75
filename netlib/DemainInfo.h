// The lookup record of one host name, shared by every channel whose config URLs use the host:
// the last addresses found, the channels to tell, and the lookup chain (its steps run on the
// resolver's threads; the answer is posted to the network thread). Also the retry schedule after
// a failed lookup (network thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netlib/AsyncExchange.h"
#include "platform/io/Resolver.h"

namespace NetLib {

class DemainInfo final : public AsyncExchange {
 public:
  static constexpr int32_t StateBeforeFresh = 0;
  static constexpr int32_t StateFreshing = 1;
  static constexpr int32_t StateFreshed = 2;
  static constexpr uint64_t kFirstRetryMs = 1000;
  static constexpr uint64_t kMaxRetryMs = 300000;

  using Poster = std::function<bool(Brindle::List::SlistLinker*)>;

  DemainInfo(std::string host, std::shared_ptr<io::Resolver> resolver, Poster post);
  // Cancels a lookup in flight: its callback never runs after this.
  ~DemainInfo() override;

  const std::string Host;
  // Written by the lookup chain while State is StateFreshing; read on the network thread after
  // the record was posted.
  std::optional<std::vector<std::string>> Ips;
  std::vector<std::string> Keys;  // network thread
  std::atomic<int32_t> State{StateBeforeFresh};
  // The last lookup's error, or empty (written by the chain, read after the post).
  std::string Error;

  // Starts a lookup unless one runs. A host that is an address is "looked up" once, at once.
  void Refresh();

  // --- network thread: retries after failures, 1 s doubling to 5 min ---
  uint64_t RetryDelayMs = 0;  // 0 = the last lookup succeeded
  uint64_t RetryAtTick = 0;
  void ScheduleRetry(uint64_t now);
  void ClearRetry() { RetryDelayMs = RetryAtTick = 0; }

 protected:
  void OnStepFinish() override;

 private:
  io::AsyncResult* Step1();
  io::AsyncResult* Step2();

  std::shared_ptr<io::Resolver> m_resolver;
  Poster m_post;
  io::ResolveHandle m_handles[2];
  int m_next = 0;
};

}  // namespace NetLib
