// The I/O completion threads: one Asio io_context run by a fixed set of named threads. Everything
// asynchronous in the I/O layer (curl's sockets and timers, completions, interface watch) runs here.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace io {

class IoPool {
 public:
  // `threads` >= 1. Threads are named `name` + " " + index (Linux limits names to 15 characters).
  explicit IoPool(unsigned threads = 2, std::string name = "IO Completion");
  // Stop() and join. Objects that post here (HttpClient, NetworkWatcher) must be destroyed first.
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  asio::io_context& Context() { return m_context; }
  unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }

  // True on one of this pool's threads.
  bool InPool() const;

  // Stops the threads once the handlers running now return; queued handlers are dropped unrun.
  // Idempotent. Must not be called from a pool thread.
  void Stop();

 private:
  // run(), but polling briefly after each burst of handlers before blocking again.
  void Run();

  asio::io_context m_context;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  std::vector<std::thread> m_threads;
  bool m_stopped = false;
};

}  // namespace io
