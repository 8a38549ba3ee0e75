/*
 * Hands closures from other threads to the main thread through two vectors: Post appends to one
 * under the mutex, and Drain swaps it with the other and runs the batch unlocked. An atomic count
 * follows the pending vector, so an empty queue is noticed without locking. Each worker shares a
 * finished flag with the queue, and Drain joins the workers whose flag is set.
 */
#include "platform/engine/MainThreadQueue.h"

#include "platform/engine/Log.h"

namespace engine {

MainThreadQueue::MainThreadQueue() {
  m_items.reserve(64);
  m_running.reserve(64);
}

MainThreadQueue::~MainThreadQueue() {
  // Workers may still post while we join; the queue stays valid until they are done.
  for (auto& w : m_workers)
    if (w.thread.joinable()) w.thread.join();
  Close();
}

bool MainThreadQueue::Post(std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return false;
  m_items.push_back(std::move(work));
  m_count.fetch_add(1, std::memory_order_release);
  return true;
}

size_t MainThreadQueue::pending() const { return m_count.load(std::memory_order_acquire); }

void MainThreadQueue::Close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_items.clear();
  m_count.store(0, std::memory_order_release);
}

size_t MainThreadQueue::Drain() {
  if (!m_workers.empty()) ReapWorkers();
  // A posted item may call Drain itself; returning 0 keeps that nested call from swapping
  // m_running while the loop below iterates it.
  if (m_draining || m_count.load(std::memory_order_acquire) == 0) return 0;
  m_draining = true;
  {
    // Held only for the swap, so a running item can Post without deadlocking.
    std::lock_guard lock(m_mutex);
    m_running.swap(m_items);  // both keep their capacity: no allocation in steady state
    m_count.store(0, std::memory_order_release);
  }
  size_t ran = 0;
  for (auto& work : m_running) {
    try {
      work();
    } catch (const std::exception& e) {
      Log::Errorf("Work posted to the main thread failed: {}", e.what());
    } catch (...) {
      Log::Error("Work posted to the main thread failed: unknown exception");
    }
    ++ran;
  }
  m_running.clear();
  m_draining = false;
  return ran;
}

void MainThreadQueue::StartWorker(std::function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  m_workers.push_back({std::thread([body = std::move(body), finished]() mutable {
                         body();
                         // Set last, so the join in ReapWorkers waits only for the thread to exit,
                         // not for body.
                         finished->store(true, std::memory_order_release);
                       }),
                       finished});
}

void MainThreadQueue::ReapWorkers() {
  std::erase_if(m_workers, [](Worker& w) {
    if (!w.finished->load(std::memory_order_acquire)) return false;
    w.thread.join();
    return true;
  });
}

}  // namespace engine
