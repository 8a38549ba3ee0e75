#include "platform/io/detail/CurlMulti.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>

#include <asio/bind_executor.hpp>
#include <asio/defer.hpp>
#include <asio/post.hpp>

namespace io::detail {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

// asio's epoll reactor is edge-triggered and a plain wait is not speculative, so readiness that arrived
// while nobody waited (curl stopped reading mid-buffer, or a paused transfer resumed) would never be
// reported. Checking the socket once a wait is queued gives curl the level-triggered view it expects.
bool ReadyNow(curl_socket_t fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

constexpr std::size_t kEasyPoolSize = 16;

}  // namespace

CurlMulti::CurlMulti(IoPool& pool, const HttpClientOptions& options)
    : m_pool(&pool), m_context(pool.Context()), m_options(options), m_strand(asio::make_strand(pool.Context())),
      m_exec(*m_strand), m_timer(pool.Context()) {
  Init();
}

CurlMulti::CurlMulti(EventLoop& loop, const HttpClientOptions& options)
    : m_loop(&loop), m_context(loop.Context()), m_options(options), m_exec(loop.Context().get_executor()),
      m_timer(loop.Context()) {
  Init();
}

bool CurlMulti::OnDriver() const {
  if (m_strand) return m_strand->running_in_this_thread();
  return m_loop->InLoopThread() || m_loop->Retired();
}

template <typename F>
void CurlMulti::RunOrPost(F&& f) {
  if (m_loop && !m_inCurl && OnDriver()) {
    f();
    return;
  }
  asio::post(m_exec, [this, f = std::forward<F>(f)]() mutable {
    LoopJob job(*this);  // f holds the multi alive until this handler is gone
    f();
  });
}

bool CurlMulti::QueueCompletion(std::shared_ptr<Transfer> transfer, OpSlot* slot) {
  // The owner check first: m_jobDepth is the loop thread's alone.
  if (!m_loop || !m_loop->InLoopThread() || m_jobDepth == 0) return false;
  m_completions.push_back({std::move(transfer), slot});
  return true;
}

CurlMulti::LoopJob::~LoopJob() {
  // The outermost job only: callbacks may start, abort or end transfers, and what they queue
  // meanwhile runs in the same drain, after the callback that asked for it has returned.
  if (m_multi.m_jobDepth == 1) m_multi.RunCompletions();
  --m_multi.m_jobDepth;
}

void CurlMulti::RunCompletions() {
  while (!m_completions.empty()) {
    m_runningCompletions.swap(m_completions);
    for (Completion& c : m_runningCompletions) {
      std::shared_ptr<Transfer> transfer = std::move(c.transfer);
      transfer->RunDeferred(c.slot);
    }
    m_runningCompletions.clear();
  }
}

void CurlMulti::Init() {
  GlobalInit();
  m_multi = curl_multi_init();
  if (!m_multi) throw std::bad_alloc();
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketThunk);
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
  curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerThunk);
  curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, static_cast<void*>(this));
  curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(m_options.maxConnectionsPerEndpoint));
}

CurlMulti::~CurlMulti() {
  // Normally Shutdown ran on the strand already; this is the fallback for a stopped pool.
  if (m_multi) ShutdownOnStrand();
  for (const PooledEasy& pooled : m_easyPool) curl_easy_cleanup(pooled.easy);
}

CurlMulti::PooledEasy CurlMulti::TakeEasy() {
  {
    std::lock_guard lock(m_easyMutex);
    if (!m_easyPool.empty()) {
      PooledEasy pooled = m_easyPool.back();
      m_easyPool.pop_back();
      return pooled;
    }
  }
  CURL* easy = curl_easy_init();
  if (!easy) throw std::bad_alloc();
  return {easy, 0};
}

void CurlMulti::ReturnEasy(CURL* easy, uint32_t profile) {
  if (!easy) return;
  if (profile == 0) {
    // Every option back to its default: nothing of the last transfer is left in the handle.
    curl_easy_reset(easy);
  } else {
    // The options stay for the next transfer of the same profile (it sets its own URL, headers and
    // pointers before curl sees the handle again); only the pointers into memory of the transfer
    // that is going away are dropped, so that nothing in the handle dangles while it waits here.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
  }
  {
    std::lock_guard lock(m_easyMutex);
    if (m_easyPool.size() < kEasyPoolSize) {
      m_easyPool.push_back({easy, profile});
      return;
    }
  }
  curl_easy_cleanup(easy);
}

void CurlMulti::Start(std::shared_ptr<Transfer> transfer) {
  RunOrPost([self = shared_from_this(), transfer = std::move(transfer)] { self->DoStart(transfer); });
}

void CurlMulti::DoStart(const std::shared_ptr<Transfer>& transfer) {
  if (m_closed.load()) {
    transfer->OnStartFailed(HttpError{HttpErrorKind::Aborted, 0, "The HTTP client is shut down", transfer->Url(), nullptr});
    return;
  }
  HttpError error;
  if (!transfer->Configure(error)) {
    transfer->OnStartFailed(std::move(error));
    return;
  }
  CURL* easy = transfer->Easy();
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::OpenSocketThunk);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(transfer.get()));
  // Connections outlive the transfer that opened them, so closing reports to the multi.
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::CloseSocketThunk);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this));
  if (!transfer->MarkRunning()) return;
  m_inCurl = true;
  CURLMcode rc = curl_multi_add_handle(m_multi, easy);
  m_inCurl = false;
  if (rc != CURLM_OK) {
    transfer->OnStartFailed(HttpError{HttpErrorKind::Usage, 0, std::string("curl refused the request: ") + curl_multi_strerror(rc),
                                      transfer->Url(), nullptr});
    return;
  }
  m_transfers.emplace(easy, transfer);
  m_started.fetch_add(1, std::memory_order_relaxed);
  m_active.fetch_add(1, std::memory_order_relaxed);
  Settle();  // curl asked for an immediate timeout: the request goes out from here
}

void CurlMulti::Remove(std::shared_ptr<Transfer> transfer) {
  RunOrPost([self = shared_from_this(), transfer = std::move(transfer)] { self->DoRemove(transfer); });
}

void CurlMulti::DoRemove(const std::shared_ptr<Transfer>& transfer) {
  auto it = m_transfers.find(transfer->Easy());
  if (it == m_transfers.end()) return;
  auto keep = std::move(it->second);
  m_transfers.erase(it);
  m_inCurl = true;
  curl_multi_remove_handle(m_multi, keep->Easy());
  m_inCurl = false;
  m_active.fetch_sub(1, std::memory_order_relaxed);
  ReleaseSocketsOf(keep->Easy());
  keep->OnDone(CURLE_ABORTED_BY_CALLBACK);
  Settle();
}

void CurlMulti::Unpause(std::shared_ptr<Transfer> transfer) {
  // Asked for by a reader while it holds its request's lock (and maybe inside curl's write
  // callback): resume once the current handler returns, on the same thread.
  asio::defer(m_exec, [self = shared_from_this(), transfer = std::move(transfer)] {
    LoopJob job(*self);
    if (!self->m_transfers.contains(transfer->Easy())) return;
    if (!transfer->TakeUnpause()) return;
    self->m_inCurl = true;
    curl_easy_pause(transfer->Easy(), CURLPAUSE_CONT);
    self->m_inCurl = false;
    self->Settle();
  });
}

void CurlMulti::CloseConnections(std::optional<EndpointKey> endpoint) {
  RunOrPost([self = shared_from_this(), endpoint = std::move(endpoint)] { self->DoCloseConnections(endpoint); });
}

void CurlMulti::DoCloseConnections(const std::optional<EndpointKey>& endpoint) {
  for (auto& [fd, socket] : m_sockets) {
    if (!socket->owned || socket->dead) continue;
    if (endpoint) {
      const EndpointKey& own = socket->endpoint;
      bool sameHost = own.host == endpoint->host || (!socket->connectTo.empty() && socket->connectTo == endpoint->host);
      if (own.scheme != endpoint->scheme || own.port != endpoint->port || !sameHost) continue;
    }
    if (socket->user) socket->closeWhenIdle = true;
    else CloseIdle(socket);
  }
}

void CurlMulti::CloseIdle(const SocketPtr& socket) {
  // curl owns the descriptor, so we cannot close it; shutting it down makes curl see a dead
  // connection and drop it instead of reusing it, and tells the server at once.
  socket->closeWhenIdle = false;
  if (!StillOurs(*socket)) {
    Forget(socket);
    return;
  }
  ::shutdown(socket->fd, SHUT_RDWR);
}

bool CurlMulti::StillOurs(const Socket& socket) {
  struct stat st {};
  return ::fstat(socket.fd, &st) == 0 && st.st_dev == socket.device && st.st_ino == socket.inode;
}

void CurlMulti::Forget(const SocketPtr& socket) {
  socket->dead = true;
  if (socket->descriptor) socket->descriptor->release();
  auto it = m_sockets.find(socket->fd);
  if (it != m_sockets.end() && it->second == socket) m_sockets.erase(it);
}

void CurlMulti::SweepConnecting() {
  // curl 7.88 closes a socket that never finished connecting (a lost happy-eyeballs race, a
  // connect timeout, an abort) with a plain close(), skipping the close callback. Its number is
  // then free, and anything that opens a descriptor may get it: an entry left for it would have
  // us shut down or close somebody else's descriptor later. Checked right after the curl call
  // that may have closed it, and only for the few sockets still connecting.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_connecting.size(); ++i) {
    SocketPtr& socket = m_connecting[i];
    if (socket->dead || socket->connected) continue;
    if (!StillOurs(*socket)) {
      Forget(socket);
      continue;
    }
    if (kept != i) m_connecting[kept] = std::move(socket);
    ++kept;
  }
  m_connecting.resize(kept);
}

void CurlMulti::Shutdown() {
  if (m_shutDown.load(std::memory_order_acquire)) return;
  if (OnDriver() || m_context.stopped()) {
    ShutdownOnStrand();
    return;
  }
  if (m_pool && m_pool->InPool() && m_pool->Threads() == 1)
    throw std::logic_error("HttpClient destroyed on the only thread of its IoPool");
  std::promise<void> done;
  asio::post(m_exec, [this, &done] {
    ShutdownOnStrand();
    done.set_value();
  });
  done.get_future().wait();
}

void CurlMulti::ShutdownOnStrand() {
  m_closed.store(true);
  m_shutDown.store(true, std::memory_order_release);
  if (!m_multi) return;
  auto transfers = std::move(m_transfers);
  m_transfers.clear();
  for (auto& [easy, transfer] : transfers) {
    curl_multi_remove_handle(m_multi, easy);
    m_active.fetch_sub(1, std::memory_order_relaxed);
    transfer->Abort(HttpErrorKind::Aborted, "The HTTP client is shutting down");
    transfer->OnDone(CURLE_ABORTED_BY_CALLBACK);
  }
  curl_multi_cleanup(m_multi);  // closes the pooled connections through OnCloseSocket
  m_multi = nullptr;
  SweepConnecting();
  ++m_timerGeneration;
  m_timer.cancel();
  m_timeoutDue = false;
  m_kicks.clear();
  m_kickHead = 0;
  m_connecting.clear();
  for (auto& [fd, socket] : m_sockets) {
    // Only a socket curl forgot is left open here, and only one whose number still names it is
    // ours to close.
    const bool ours = socket->owned && StillOurs(*socket);
    socket->dead = true;
    if (socket->descriptor) socket->descriptor->release();
    if (ours) {
      ::close(fd);
      m_closedSockets.fetch_add(1, std::memory_order_relaxed);
    }
  }
  m_sockets.clear();
}

HttpClientStats CurlMulti::Stats() const {
  HttpClientStats stats;
  stats.connectionsOpened = m_opened.load();
  stats.connectionsClosed = m_closedSockets.load();
  stats.requestsStarted = m_started.load();
  stats.requestsActive = m_active.load();
  stats.bodyPauses = m_pauses.load();
  stats.peakBufferedBytes = m_peakBuffered.load();
  return stats;
}

void CurlMulti::ReleaseSocketsOf(CURL* easy) {
  std::vector<SocketPtr> toClose;
  for (auto& [fd, socket] : m_sockets) {
    if (socket->user != easy) continue;
    socket->user = nullptr;
    if (socket->closeWhenIdle && !socket->dead) toClose.push_back(socket);
  }
  for (const SocketPtr& socket : toClose) CloseIdle(socket);  // may erase from m_sockets
}

CurlMulti::SocketPtr CurlMulti::Lookup(curl_socket_t s) const {
  auto it = m_sockets.find(s);
  return it == m_sockets.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- curl callbacks (strand)

int CurlMulti::SocketThunk(CURL* easy, curl_socket_t s, int what, void* self, void*) {
  static_cast<CurlMulti*>(self)->OnSocket(easy, s, what);
  return 0;
}

int CurlMulti::TimerThunk(CURLM*, long timeoutMs, void* self) {
  static_cast<CurlMulti*>(self)->OnTimer(timeoutMs);
  return 0;
}

curl_socket_t CurlMulti::OpenSocketThunk(void* transfer, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN || !address) return CURL_SOCKET_BAD;
  auto& t = *static_cast<Transfer*>(transfer);
  return t.Multi()->OnOpenSocket(t, *address);
}

int CurlMulti::CloseSocketThunk(void* self, curl_socket_t socket) {
  static_cast<CurlMulti*>(self)->OnCloseSocket(socket);
  return 0;
}

void CurlMulti::OnSocket(CURL* easy, curl_socket_t s, int what) {
  SocketPtr socket = Lookup(s);
  if (socket && socket->owned && !socket->connected && !StillOurs(*socket)) {
    // Closed by curl while connecting (see SweepConnecting); the number names something else now.
    Forget(socket);
    socket = nullptr;
  }
  if (socket && socket->owned && (what & CURL_POLL_IN)) socket->connected = true;
  // curl watches a pooled connection's socket only for the transfer that uses it, so this is how a
  // reused connection becomes busy again.
  if (socket && socket->owned && what != CURL_POLL_REMOVE && easy) socket->user = easy;
  if (what == CURL_POLL_REMOVE) {
    if (!socket) return;
    socket->wanted = 0;
    if (!socket->owned) {
      // curl's own descriptors (the resolver's wake-up pipe): watched only while curl asks.
      socket->dead = true;
      socket->descriptor->release();
      m_sockets.erase(s);
    }
    return;
  }
  if (!socket) {
    socket = std::make_shared<Socket>();
    socket->fd = s;
    try {
      socket->descriptor = std::make_unique<asio::posix::stream_descriptor>(m_context, s);
    } catch (const std::exception&) {
      return;  // curl then times the transfer out; nothing better to do with a descriptor epoll refuses
    }
    m_sockets[s] = socket;
  }
  socket->wanted = what;
  Arm(socket);
}

void CurlMulti::Arm(const SocketPtr& socket) {
  if (socket->dead || !m_multi) return;
  auto watch = [this, socket](bool read) {
    const int want = read ? CURL_POLL_IN : CURL_POLL_OUT;
    const int event = read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    bool& waiting = read ? socket->waitingRead : socket->waitingWrite;
    bool& kicked = read ? socket->kickedRead : socket->kickedWrite;
    auto kick = [&] {
      kicked = true;
      m_kicks.push_back(Kick{socket, read});
    };
    // On a loop's one thread a socket that can take bytes now is written from Settle at once; a
    // wait would only come back as a stale event (and cost asio an epoll_ctl) after curl has
    // switched to reading.
    if (m_loop && !read && !waiting) {
      if (!kicked && ReadyNow(socket->fd, POLLOUT)) {
        kick();
        return;
      }
      if (kicked) return;
    }
    bool fresh = false;
    if (!waiting) {
      waiting = fresh = true;
      socket->descriptor->async_wait(
          read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
          asio::bind_executor(m_exec, [this, self = shared_from_this(), socket, read, want, event](const asio::error_code& ec) {
            LoopJob job(*this);
            (read ? socket->waitingRead : socket->waitingWrite) = false;
            if (socket->dead || ec == asio::error::operation_aborted) return;
            if (!(socket->wanted & want)) return;
            SocketAction(socket->fd, ec ? CURL_CSELECT_ERR : event);
            Arm(socket);
            Settle();
          }));
    }
    // Starting a wait re-registers the descriptor with epoll (asio's wait is not speculative, so it
    // always modifies the registration), and the kernel then reports readiness that is already
    // there. On a loop's thread that event is picked up by the loop's next poll. Elsewhere, and for
    // a wait that was queued before (readiness that came while curl stopped reading mid-buffer, or
    // before a paused transfer resumed, made no new edge), the socket is checked and acted on
    // directly by Settle once the current curl call has returned, on this thread: posting it would
    // hand it to another pool thread and cost a wake-up.
    if (m_loop && fresh) return;
    if (!kicked && ReadyNow(socket->fd, read ? POLLIN : POLLOUT)) kick();
  };
  if (socket->wanted & CURL_POLL_IN) watch(true);
  if (socket->wanted & CURL_POLL_OUT) watch(false);
}

void CurlMulti::SocketAction(curl_socket_t s, int events) {
  if (!m_multi) return;
  int running = 0;
  m_inCurl = true;
  curl_multi_socket_action(m_multi, s, events, &running);
  m_inCurl = false;
  if (!m_connecting.empty()) SweepConnecting();
}

void CurlMulti::Settle() {
  // Bounded, so that curl asking for "now" again and again, or a socket that keeps polling ready
  // without curl consuming it, cannot hold the strand: past the budget the rest goes round the
  // queue like any other strand job (an abort waiting there gets its turn).
  int budget = 64;
  if (!m_connecting.empty()) SweepConnecting();
  for (;;) {
    CheckDone();
    if (!m_multi) return;
    if (m_kickHead == m_kicks.size()) {
      m_kicks.clear();
      m_kickHead = 0;
      if (!m_timeoutDue) return;
    }
    if (--budget < 0) {
      if (!m_settlePosted) {
        m_settlePosted = true;
        asio::post(m_exec, [self = shared_from_this()] {
          LoopJob job(*self);
          self->m_settlePosted = false;
          self->Settle();
        });
      }
      return;
    }
    if (m_timeoutDue) {
      m_timeoutDue = false;
      SocketAction(CURL_SOCKET_TIMEOUT, 0);
      continue;
    }
    Kick kick = std::move(m_kicks[m_kickHead++]);
    Socket& socket = *kick.socket;
    (kick.read ? socket.kickedRead : socket.kickedWrite) = false;
    const int want = kick.read ? CURL_POLL_IN : CURL_POLL_OUT;
    if (socket.dead || !(socket.wanted & want)) continue;
    SocketAction(socket.fd, kick.read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
    Arm(kick.socket);
  }
}

void CurlMulti::OnTimer(long timeoutMs) {
  uint64_t generation = ++m_timerGeneration;
  m_timer.cancel();
  if (timeoutMs < 0) return;
  if (timeoutMs == 0) {
    // Not from inside curl's own call: every strand job that calls curl ends in Settle, which acts
    // on it as soon as that call has returned (no round through the queue, no other thread woken).
    m_timeoutDue = true;
    return;
  }
  auto fire = [this, self = shared_from_this(), generation](const asio::error_code& ec) {
    LoopJob job(*this);
    if (ec || generation != m_timerGeneration) return;
    SocketAction(CURL_SOCKET_TIMEOUT, 0);
    Settle();
  };
  m_timer.expires_after(std::chrono::milliseconds(timeoutMs));
  m_timer.async_wait(asio::bind_executor(m_exec, std::move(fire)));
}

curl_socket_t CurlMulti::OnOpenSocket(Transfer& transfer, curl_sockaddr& address) {
  int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  // An entry left for this descriptor number belongs to a closed socket; drop its registration
  // before the new socket registers, or the release would unregister the new one.
  if (SocketPtr stale = Lookup(fd)) {
    stale->dead = true;
    if (stale->descriptor) stale->descriptor->release();
    m_sockets.erase(fd);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  auto socket = std::make_shared<Socket>();
  socket->fd = fd;
  socket->owned = true;
  socket->device = st.st_dev;
  socket->inode = st.st_ino;
  socket->user = transfer.Easy();  // in use by the transfer that opened it until that transfer ends
  socket->endpoint = transfer.Endpoint();
  socket->connectTo = transfer.ConnectTo();
  try {
    socket->descriptor = std::make_unique<asio::posix::stream_descriptor>(m_context, fd);
  } catch (const std::exception&) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  m_sockets[fd] = socket;
  m_connecting.push_back(socket);
  m_opened.fetch_add(1, std::memory_order_relaxed);
  return fd;
}

void CurlMulti::OnCloseSocket(curl_socket_t fd) {
  if (SocketPtr socket = Lookup(fd)) {
    socket->dead = true;
    if (socket->descriptor) socket->descriptor->release();
    m_sockets.erase(fd);
  }
  ::close(fd);
  m_closedSockets.fetch_add(1, std::memory_order_relaxed);
}

void CurlMulti::CheckDone() {
  if (!m_multi) return;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode code = message->data.result;
    auto it = m_transfers.find(easy);
    if (it == m_transfers.end()) {
      curl_multi_remove_handle(m_multi, easy);
      continue;
    }
    auto transfer = std::move(it->second);
    m_transfers.erase(it);
    curl_multi_remove_handle(m_multi, easy);
    m_active.fetch_sub(1, std::memory_order_relaxed);
    ReleaseSocketsOf(easy);
    transfer->OnDone(code);
  }
}

}  // namespace io::detail
