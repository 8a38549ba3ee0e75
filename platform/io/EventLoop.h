// An Asio io_context run by one thread its owner supplies (the network thread): that thread polls
// it between its own jobs or blocks in it, and is the only one that runs its handlers, so what
// runs there needs no strand and can be acted on inline. Other threads post or wake it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace io {

class EventLoop {
 public:
  EventLoop();
  // Handlers still queued are destroyed unrun. Objects with sockets or timers on the loop
  // (HttpClient) must be destroyed first.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  asio::io_context& Context() { return m_context; }

  // The thread that runs the loop; binds itself on its first Poll/RunFor (or call Bind).
  void Bind() { m_owner.store(std::this_thread::get_id(), std::memory_order_release); }
  bool InLoopThread() const { return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }
  // True while the owner has given the loop up for good (after Retire): work posted then never runs.
  bool Retired() const { return m_retired.load(std::memory_order_acquire); }

  // Owner thread. Runs the handlers that are ready now, without blocking; returns how many ran.
  std::size_t Poll();
  // Owner thread. Blocks until at least one handler ran (I/O, a timer, a post, a Wake) or `limit`
  // passed; runs at most one handler. Returns how many ran (0 or 1).
  std::size_t RunOneFor(std::chrono::nanoseconds limit);
  // Any thread: makes a blocked RunOneFor return at once (a no-op handler).
  void Wake();
  // Owner thread, at its end: later posts are dropped unrun and users (HttpClient) act inline.
  void Retire() { m_retired.store(true, std::memory_order_release); }

 private:
  void Claim();

  asio::io_context m_context;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  std::atomic<std::thread::id> m_owner{};
  std::atomic<bool> m_retired{false};
};

}  // namespace io
