#include "platform/io/EventLoop.h"

#include <asio/post.hpp>

namespace io {

// The concurrency hint 1 says one thread runs the context (other threads only post), which lets
// Asio skip work it does for several runners.
EventLoop::EventLoop() : m_context(1), m_work(asio::make_work_guard(m_context)) {}

EventLoop::~EventLoop() {
  m_work.reset();
  m_context.stop();
}

void EventLoop::Claim() {
  if (m_owner.load(std::memory_order_relaxed) == std::thread::id()) Bind();
  if (m_context.stopped()) m_context.restart();
}

std::size_t EventLoop::Poll() {
  Claim();
  return m_context.poll();
}

std::size_t EventLoop::RunOneFor(std::chrono::nanoseconds limit) {
  Claim();
  return m_context.run_one_for(limit);
}

void EventLoop::Wake() {
  asio::post(m_context, [] {});
}

}  // namespace io
