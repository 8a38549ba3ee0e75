#include "platform/io/IoPool.h"
#include "platform/io/CpuRelax.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace io {

namespace {
thread_local const IoPool* t_currentPool = nullptr;
constexpr auto kSpinBeforeBlocking = std::chrono::microseconds(100);
}

IoPool::IoPool(unsigned threads, std::string name) : m_work(asio::make_work_guard(m_context)) {
  threads = std::max(1u, threads);
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::string threadName = name + " " + std::to_string(i);
    m_threads.emplace_back([this, threadName] {
      pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
      t_currentPool = this;
      Run();
      t_currentPool = nullptr;
    });
  }
}

IoPool::~IoPool() { Stop(); }

void IoPool::Run() {
  // Work comes in bursts: a completion sets off the caller's next operation within microseconds,
  // and a request sent is answered soon after on a fast network. Polling briefly before blocking
  // again picks such follow-ups up without a thread wake-up (tens of microseconds each on a busy
  // machine). Bounded, so an idle pool still blocks within microseconds of its last handler.
  while (m_context.run_one() != 0) {
    auto until = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
    for (unsigned i = 1;; ++i) {
      if (m_context.poll_one() != 0) {
        until = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
        continue;
      }
      if (m_context.stopped()) return;
      if ((i & 7) == 0 && std::chrono::steady_clock::now() >= until) break;
      CpuRelax();
    }
  }
}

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
