/*
 * Turns host names into address text away from the caller's thread and reports through a callback.
 * Beginning a lookup links the handle with an operation, which the subclass's Start queues; a
 * worker finds the answer and passes it to Deliver, which completes the handle unless Cancel has
 * cut the link. The gate guards that link on both sides. One subclass asks getaddrinfo on detached
 * threads, the other answers from a settable table on a thread of its own.
 */
#include "platform/io/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>

namespace io {

AsyncResult* Resolver::BeginResolve(ResolveHandle& handle, std::string_view host, const AsyncCallback& cb, void* state) {
  handle.Arm(state);
  handle.host.assign(host);
  handle.addresses.clear();
  handle.error.clear();
  handle.m_callback = cb;
  // The operation has its own copy of the host, so a worker need not touch the handle, which may
  // be gone after a Cancel.
  auto op = std::make_shared<ResolveOp>();
  op->host.assign(host);
  op->target = &handle;
  {
    std::lock_guard gate(m_gate);
    handle.m_op = op;
  }
  // The operation is linked by now and the gate released, as a worker may deliver before Start
  // returns.
  Start(std::move(op));
  return &handle;
}

// An empty list without an error also throws, so a returned list has at least one address. The
// handle keeps its results.
std::vector<std::string> Resolver::EndResolve(AsyncResult* ar) {
  auto* h = static_cast<ResolveHandle*>(ar);
  if (!h->error.empty()) throw ResolveError(h->error);
  if (h->addresses.empty()) throw ResolveError("No address found for " + h->host);
  return h->addresses;
}

// Taking the gate waits out a delivery on another thread; a later one finds no target and drops
// its result. The lookup itself is not interrupted.
void Resolver::Cancel(ResolveHandle& handle) {
  std::lock_guard gate(m_gate);
  if (handle.m_op) handle.m_op->target = nullptr;
  handle.m_op.reset();
}

void Resolver::Deliver(const std::shared_ptr<ResolveOp>& op, std::vector<std::string> addresses, std::string error) {
  std::lock_guard gate(m_gate);
  ResolveHandle* h = op->target;
  if (h == nullptr) return;
  // Unlinked before the callback runs, so that a new operation begun there is not wiped
  // afterwards.
  op->target = nullptr;
  h->m_op.reset();
  if (addresses.size() > kMaxAddresses) addresses.resize(kMaxAddresses);
  h->addresses = std::move(addresses);
  h->error = std::move(error);
  // Comes after the results are stored, since whoever sees the completion may read them at once.
  h->MarkCompleted(false);
  AsyncCallback cb = h->m_callback;  // the callback may begin the next lookup on this handle
  cb(h);
}

// --- system ---

struct SystemResolver::Shared {
  std::mutex mutex;  // the queue and the thread count
  std::mutex gate;   // the owner pointer: held while delivering, so the owner outlives a delivery
  std::deque<std::shared_ptr<ResolveOp>> queue;
  int threads = 0;
  SystemResolver* owner = nullptr;  // null once the resolver is gone
};

SystemResolver::SystemResolver() : m_shared(std::make_shared<Shared>()) { m_shared->owner = this; }

// Taking the gate waits for a delivery in progress; later ones find no owner. The resolver must
// therefore not be destroyed from a callback, which runs with this gate held. Emptying the queue
// lets each worker end after its current lookup.
SystemResolver::~SystemResolver() {
  {
    std::lock_guard gate(m_shared->gate);
    m_shared->owner = nullptr;
  }
  std::lock_guard lock(m_shared->mutex);
  m_shared->queue.clear();
}

namespace {
std::vector<std::string> Lookup(const std::string& host, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list each address once per type. The search below
  // drops remaining repeats and keeps the system's order.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  std::vector<std::string> out;
  if (rc != 0) {
    error = "Host lookup of '" + host + "' failed: " + gai_strerror(rc);
    return out;
  }
  for (addrinfo* ai = res; ai != nullptr && out.size() < Resolver::kMaxAddresses; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* addr = nullptr;
    if (ai->ai_family == AF_INET) addr = &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
    else if (ai->ai_family == AF_INET6) addr = &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    if (addr == nullptr || inet_ntop(ai->ai_family, addr, buf, sizeof buf) == nullptr) continue;
    std::string text(buf);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  freeaddrinfo(res);
  if (out.empty()) error = "No address found for " + host;
  return out;
}
}  // namespace

void SystemResolver::Start(std::shared_ptr<ResolveOp> op) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->queue.push_back(std::move(op));
  // With all workers busy, the next one to finish takes the operation from the queue.
  if (m_shared->threads >= kThreads) return;
  ++m_shared->threads;
  // Detached: a lookup the system blocks in must not hold up the owner's shutdown. The thread
  // keeps the shared state alive and ends when the queue is empty.
  std::thread([shared = m_shared] {
    pthread_setname_np(pthread_self(), "Host Lookup");
    for (;;) {
      std::shared_ptr<ResolveOp> next;
      {
        std::lock_guard lock(shared->mutex);
        // The empty test and the count change share one lock with Start, so an operation cannot be
        // queued unnoticed while the last worker leaves.
        if (shared->queue.empty()) {
          --shared->threads;
          return;
        }
        next = std::move(shared->queue.front());
        shared->queue.pop_front();
      }
      std::string error;
      std::vector<std::string> addresses = Lookup(next->host, error);
      std::lock_guard gate(shared->gate);  // the owner cannot go away while we deliver
      if (shared->owner) shared->owner->Deliver(next, std::move(addresses), std::move(error));
    }
  }).detach();
}

std::shared_ptr<Resolver> Resolver::System() {
  static std::shared_ptr<Resolver> instance = std::make_shared<SystemResolver>();
  return instance;
}

// --- table ---

TableResolver::TableResolver() : m_thread([this] { Run(); }) {}

// The flag is set under the mutex so that Run cannot miss it between its test and its wait.
// Lookups still due or held get no callback.
TableResolver::~TableResolver() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

// Replaces an earlier answer or failure for the host. The empty error is what marks the entry as a
// success.
void TableResolver::SetAnswer(std::string host, std::vector<std::string> addresses, std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_table[std::move(host)] = Entry{std::move(addresses), {}, delay};
}

void TableResolver::SetFailure(std::string host, std::string error, std::chrono::milliseconds delay) {
  std::lock_guard lock(m_mutex);
  m_table[std::move(host)] = Entry{{}, std::move(error), delay};
}

void TableResolver::Remove(std::string_view host) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_table.find(host); it != m_table.end()) m_table.erase(it);
}

// Affects lookups started from now on; those already due are still answered.
void TableResolver::Hold(std::string host) {
  std::lock_guard lock(m_mutex);
  m_held[std::move(host)] = true;
}

// Lifts the hold and makes the parked lookups for this host due now, without the table's delay.
// Those for other hosts stay parked.
void TableResolver::Release(std::string_view host) {
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_held.find(host); it != m_held.end()) m_held.erase(it);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_heldOps.begin(); it != m_heldOps.end();) {
      if ((*it)->host == host) {
        m_due.push_back({now, std::move(*it)});
        it = m_heldOps.erase(it);
      } else {
        ++it;
      }
    }
  }
  m_cv.notify_all();
}

int TableResolver::Lookups(std::string_view host) const {
  std::lock_guard lock(m_mutex);
  auto it = m_lookups.find(host);
  return it == m_lookups.end() ? 0 : it->second;
}

// Counts held and cancelled lookups too; one leaves the count after its callback has returned.
int TableResolver::Pending() const {
  std::lock_guard lock(m_mutex);
  return m_pending;
}

void TableResolver::Start(std::shared_ptr<ResolveOp> op) {
  {
    std::lock_guard lock(m_mutex);
    ++m_lookups[op->host];
    ++m_pending;
    if (m_held.count(op->host) != 0) {
      m_heldOps.push_back(std::move(op));
      return;
    }
    auto it = m_table.find(op->host);
    // The delay is fixed here, but the answer is read when due, so a table change in between
    // alters the result and not the time.
    const auto delay = it == m_table.end() ? std::chrono::milliseconds(0) : it->second.delay;
    m_due.push_back({std::chrono::steady_clock::now() + delay, std::move(op)});
    // Run looks at the front alone, so the earliest must stand there: a 10 ms lookup started right
    // after a 50 ms one is answered first. Equal times keep their order.
    std::stable_sort(m_due.begin(), m_due.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
  }
  m_cv.notify_all();
}

void TableResolver::Run() {
  pthread_setname_np(pthread_self(), "Table Lookup");
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_stop) return;
    if (m_due.empty()) {
      m_cv.wait(lock);
      continue;
    }
    // Tested again after every wake-up, as an earlier lookup may have moved to the front.
    if (std::chrono::steady_clock::now() < m_due.front().at) {
      m_cv.wait_until(lock, m_due.front().at);
      continue;
    }
    std::shared_ptr<ResolveOp> op = std::move(m_due.front().op);
    m_due.pop_front();
    // Answer takes this mutex itself, and the callback may start another lookup, so it must be
    // free here.
    lock.unlock();
    Answer(op);
    lock.lock();
    --m_pending;
  }
}

void TableResolver::Answer(const std::shared_ptr<ResolveOp>& op) {
  std::vector<std::string> addresses;
  std::string error;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_table.find(op->host);
    if (it == m_table.end()) error = "Host lookup of '" + op->host + "' failed: Host not found";
    else if (!it->second.error.empty()) error = it->second.error;
    else addresses = it->second.addresses;
  }
  Deliver(op, std::move(addresses), std::move(error));
}

}  // namespace io
