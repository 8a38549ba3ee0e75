#include "platform/io/IoPool.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

namespace io {

namespace {
thread_local const IoPool* t_currentPool = nullptr;
}

IoPool::IoPool(unsigned threads, std::string name) : m_work(asio::make_work_guard(m_context)) {
  threads = std::max(1u, threads);
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::string threadName = name + " " + std::to_string(i);
    m_threads.emplace_back([this, threadName] {
      pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
      t_currentPool = this;
      m_context.run();
      t_currentPool = nullptr;
    });
  }
}

IoPool::~IoPool() { Stop(); }

bool IoPool::InPool() const { return t_currentPool == this; }

void IoPool::Stop() {
  if (m_stopped) return;
  if (InPool()) throw std::logic_error("IoPool::Stop called from one of its own threads");
  m_stopped = true;
  m_work.reset();
  // Work still queued or in flight (sockets curl still watches, timers) would keep run() going;
  // whoever owned it is gone by now, so stop rather than wait for it.
  m_context.stop();
  for (auto& thread : m_threads) thread.join();
}

}  // namespace io
