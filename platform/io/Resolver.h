// Asynchronous host-address lookup behind one interface (begin/end pattern): the system's
// resolver, and a table-driven one whose answers, failures and delays tests set. Lookups complete
// on the resolver's own threads; a destroyed resolver calls no callback afterwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/io/AsyncResult.h"

namespace io {

class ResolveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One lookup in flight: shared by the handle and the resolver thread working on it, so that a
// cancelled handle can go away while the system is still busy with its host.
struct ResolveOp {
  std::string host;
  class ResolveHandle* target = nullptr;  // null once answered or cancelled (under the gate)
};

// The handle of one lookup. The caller owns it (two per lookup record, alternating, as the
// handle rule of AsyncResult allows) and passes it to BeginResolve.
class ResolveHandle : public AsyncResult {
 public:
  std::string host;
  std::vector<std::string> addresses;  // IPv4 and IPv6 texts, in the answer's order
  std::string error;                   // non-empty when the lookup failed

 private:
  friend class Resolver;
  AsyncCallback m_callback;
  std::shared_ptr<ResolveOp> m_op;
};

class Resolver {
 public:
  // Addresses kept from one answer; a hostile resolver answering thousands gets the first ones.
  static constexpr size_t kMaxAddresses = 64;

  virtual ~Resolver() = default;
  // Starts looking up host; cb runs once with &handle on a resolver thread.
  AsyncResult* BeginResolve(ResolveHandle& handle, std::string_view host, const AsyncCallback& cb, void* state);
  // The addresses found; throws ResolveError with the reason when there are none.
  static std::vector<std::string> EndResolve(AsyncResult* ar);
  // After this returns the handle's callback never runs (one running now has returned).
  void Cancel(ResolveHandle& handle);

  // The process's resolver (getaddrinfo on a few worker threads).
  static std::shared_ptr<Resolver> System();

 protected:
  virtual void Start(std::shared_ptr<ResolveOp> op) = 0;
  // Implementations answer through here, from their own threads. Empty error = success.
  void Deliver(const std::shared_ptr<ResolveOp>& op, std::vector<std::string> addresses, std::string error);

 private:
  std::mutex m_gate;  // held while a callback runs, and by Cancel
};

// getaddrinfo on at most kThreads worker threads at once (further lookups queue). Threads are
// started on demand and end when idle; destruction waits only for callbacks running right now,
// never for a lookup the system is still blocked in.
class SystemResolver final : public Resolver {
 public:
  static constexpr int kThreads = 4;
  SystemResolver();
  ~SystemResolver() override;

 protected:
  void Start(std::shared_ptr<ResolveOp> op) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

// Answers from a table: per host a list of addresses, or a failure, each after an optional delay
// (real time, on the resolver's one thread). Hosts not in the table fail with "Host not found".
// Held hosts are answered only when released, so tests can order events without sleeping.
class TableResolver final : public Resolver {
 public:
  TableResolver();
  ~TableResolver() override;

  void SetAnswer(std::string host, std::vector<std::string> addresses, std::chrono::milliseconds delay = {});
  void SetFailure(std::string host, std::string error, std::chrono::milliseconds delay = {});
  void Remove(std::string_view host);
  void Hold(std::string host);
  // Answers every held lookup of host with the table's current entry and stops holding it.
  void Release(std::string_view host);
  // Lookups started so far for host.
  int Lookups(std::string_view host) const;
  int Pending() const;

 protected:
  void Start(std::shared_ptr<ResolveOp> op) override;

 private:
  struct Entry {
    std::vector<std::string> addresses;
    std::string error;
    std::chrono::milliseconds delay{0};
  };
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<ResolveOp> op;
  };
  void Run();
  void Answer(const std::shared_ptr<ResolveOp>& op);

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::string, Entry, std::less<>> m_table;
  std::map<std::string, int, std::less<>> m_lookups;
  std::map<std::string, bool, std::less<>> m_held;
  int m_pending = 0;
  std::vector<std::shared_ptr<ResolveOp>> m_heldOps;
  std::deque<Due> m_due;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace io
