// The curl multi handle driven by Asio: sockets curl opens are watched with async waits, curl's timer
// is a steady_timer, and curl_multi_socket_action runs either on one strand of an IoPool or on the
// one thread of an EventLoop (then work asked for on that thread is done inline, not posted).
#pragma once

#include <curl/curl.h>
#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "platform/io/EventLoop.h"
#include "platform/io/HttpClient.h"
#include "platform/io/detail/Transfer.h"

namespace io::detail {

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  CurlMulti(IoPool& pool, const HttpClientOptions& options);
  CurlMulti(EventLoop& loop, const HttpClientOptions& options);
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  const HttpClientOptions& Options() const { return m_options; }
  asio::io_context& Context() { return m_context; }

  // Any thread. Start hands the transfer to curl (or fails it when the client is closed); Remove takes
  // it out early (abort); Unpause resumes a paused transfer. On an EventLoop's thread, Start, Remove
  // and CloseConnections act at once (outside curl's own calls); elsewhere they are posted.
  void Start(std::shared_ptr<Transfer> transfer);
  void Remove(std::shared_ptr<Transfer> transfer);
  void Unpause(std::shared_ptr<Transfer> transfer);
  void CloseConnections(std::optional<EndpointKey> endpoint);  // nullopt = all
  // Aborts every transfer and closes every connection; later Starts fail. Blocks until done unless
  // called on the strand. Idempotent.
  void Shutdown();
  HttpClientStats Stats() const;

  // Any thread. An easy handle from the pool (or a new one; throws bad_alloc), and back. A handle
  // comes with the profile of the options its last transfer left set (0: none, every option at
  // its default); Transfer::Configure then sets only what differs. Returned with profile 0, the
  // handle is reset first.
  struct PooledEasy {
    CURL* easy = nullptr;
    uint32_t profile = 0;
  };
  PooledEasy TakeEasy();
  void ReturnEasy(CURL* easy, uint32_t profile);

  // Driver thread. In loop mode, inside a job the loop runs (I/O readiness, curl's timer, a
  // posted job), takes the completion to run at that job's end, after curl has returned; false
  // elsewhere (the caller then defers it onto the context as usual).
  bool QueueCompletion(std::shared_ptr<Transfer> transfer, OpSlot* slot);

  void NoteBodyPause() { m_pauses.fetch_add(1, std::memory_order_relaxed); }
  void NoteBuffered(uint64_t bytes) {
    uint64_t peak = m_peakBuffered.load(std::memory_order_relaxed);
    while (bytes > peak && !m_peakBuffered.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
    }
  }

 private:
  struct Socket {
    curl_socket_t fd = CURL_SOCKET_BAD;
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    bool owned = false;          // opened by us (closed by the close callback); else curl's own
    bool dead = false;
    // Which socket the number meant when we opened it: curl may close a socket that never finished
    // connecting without calling the close callback, and the number is then free for anyone.
    dev_t device = 0;
    ino_t inode = 0;
    bool connected = false;      // curl asked to read from it: past connecting
    int wanted = 0;              // CURL_POLL_* curl asked for
    bool waitingRead = false, waitingWrite = false;  // an async wait is queued
    bool kickedRead = false, kickedWrite = false;    // a direct action for readiness found by poll is queued
    CURL* user = nullptr;        // the transfer using the connection now; null while pooled
    bool closeWhenIdle = false;
    EndpointKey endpoint;
    std::string connectTo;
  };
  using SocketPtr = std::shared_ptr<Socket>;

  static int SocketThunk(CURL* easy, curl_socket_t s, int what, void* self, void*);
  void ReleaseSocketsOf(CURL* easy);
  static int TimerThunk(CURLM*, long timeoutMs, void* self);
  static curl_socket_t OpenSocketThunk(void* transfer, curlsocktype purpose, curl_sockaddr* address);
  static int CloseSocketThunk(void* self, curl_socket_t socket);

  // Marks a job the loop runs; the outermost one's end runs the completions it queued.
  class LoopJob {
   public:
    explicit LoopJob(CurlMulti& multi) : m_multi(multi) { ++m_multi.m_jobDepth; }
    ~LoopJob();
    LoopJob(const LoopJob&) = delete;
    LoopJob& operator=(const LoopJob&) = delete;

   private:
    CurlMulti& m_multi;
  };
  void RunCompletions();

  void Init();
  // True on the thread that runs curl: inside the strand, or on the loop's thread.
  bool OnDriver() const;
  // Runs f now when that is allowed (the loop's thread, not inside a curl call), else posts it.
  template <typename F>
  void RunOrPost(F&& f);
  void DoStart(const std::shared_ptr<Transfer>& transfer);
  void DoRemove(const std::shared_ptr<Transfer>& transfer);
  void DoCloseConnections(const std::optional<EndpointKey>& endpoint);
  void OnSocket(CURL* easy, curl_socket_t s, int what);
  void OnTimer(long timeoutMs);
  curl_socket_t OnOpenSocket(Transfer& transfer, curl_sockaddr& address);
  void OnCloseSocket(curl_socket_t socket);
  void Arm(const SocketPtr& socket);
  void SocketAction(curl_socket_t s, int events);
  // Ends every strand job that called into curl: reaps finished transfers, runs a timeout curl
  // asked to have at once, and acts on readiness Arm found by polling.
  void Settle();
  void CheckDone();
  void ShutdownOnStrand();
  void CloseIdle(const SocketPtr& socket);
  SocketPtr Lookup(curl_socket_t s) const;
  // True while the descriptor number still names the socket we opened under it.
  static bool StillOurs(const Socket& socket);
  // Drops the entry without touching the descriptor (it is not ours any more).
  void Forget(const SocketPtr& socket);
  // After a curl call: sockets curl closed behind our back while they were connecting.
  void SweepConnecting();

  IoPool* const m_pool = nullptr;     // strand mode
  EventLoop* const m_loop = nullptr;  // loop mode
  asio::io_context& m_context;
  const HttpClientOptions m_options;
  std::optional<asio::strand<asio::io_context::executor_type>> m_strand;
  asio::any_io_executor m_exec;  // the strand, or the loop's context
  bool m_inCurl = false;         // a curl call is on the stack (driver thread only)
  std::atomic<bool> m_shutDown{false};
  asio::steady_timer m_timer;
  uint64_t m_timerGeneration = 0;
  CURLM* m_multi = nullptr;
  std::unordered_map<curl_socket_t, SocketPtr> m_sockets;          // strand only
  std::map<CURL*, std::shared_ptr<Transfer>> m_transfers;          // in curl now; strand only
  // Strand only: work Settle does once the curl call that asked for it has returned.
  struct Kick {
    SocketPtr socket;
    bool read = false;
  };
  bool m_timeoutDue = false;
  std::vector<Kick> m_kicks;
  std::vector<SocketPtr> m_connecting;  // opened by us, not yet known to be connected
  // Loop mode: completions queued by the job running now, and the depth of loop jobs.
  struct Completion {
    std::shared_ptr<Transfer> transfer;
    OpSlot* slot = nullptr;
  };
  std::vector<Completion> m_completions, m_runningCompletions;
  int m_jobDepth = 0;
  std::size_t m_kickHead = 0;
  bool m_settlePosted = false;
  std::mutex m_easyMutex;
  std::vector<PooledEasy> m_easyPool;  // handles no transfer uses; bounded
  std::atomic<bool> m_closed{false};
  std::atomic<uint64_t> m_opened{0}, m_closedSockets{0}, m_started{0}, m_active{0}, m_pauses{0}, m_peakBuffered{0};
};

}  // namespace io::detail
