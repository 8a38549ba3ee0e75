// MainThreadQueue: how other threads hand work to the main thread. Post() from any thread;
// the loop drains the queue at the start of every frame and runs each item on the main thread,
// in posting order. RunInBackground() runs a job on a worker thread and completes an
// operation on the main thread, so a routine can `co_await WaitFor(op)` on it.
//
// Thread ownership: m_mutex guards m_items and m_closed; everything else is main-thread.
// Threads of other owners that Post here must stop doing so before the Engine goes away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/AsyncOperation.h"

namespace engine {

// The result of a background job, available on the main thread once the operation is done.
template <typename T>
class BackgroundResult : public AsyncOperation {
 public:
  const std::optional<T>& value() const { return m_value; }

 private:
  friend class MainThreadQueue;
  std::optional<T> m_value;
};

class MainThreadQueue {
 public:
  MainThreadQueue();
  // Joins the workers still running; what they post after that is dropped.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Any thread. False (and the work dropped) once the queue is closed.
  bool Post(std::function<void()> work);
  // Main thread: runs what was posted before the call; work posted meanwhile waits for the
  // next drain. An item that throws is logged and the rest still run. Returns items run.
  size_t Drain();
  // Any thread.
  size_t pending() const;
  void Close();

  // Main thread. Runs job() on a new worker thread; its value (or its exception, as the
  // operation's error) arrives through the queue.
  template <typename F>
  auto RunInBackground(F job) -> std::shared_ptr<BackgroundResult<decltype(job())>> {
    using T = decltype(job());
    auto result = std::make_shared<BackgroundResult<T>>();
    StartWorker([this, result, job = std::move(job)]() mutable {
      std::optional<T> value;
      std::string error;
      try {
        value.emplace(job());
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "background job failed";
      } catch (...) {
        error = "background job failed";
      }
      Post([result, value = std::move(value), error = std::move(error)]() mutable {
        result->m_value = std::move(value);
        result->Complete(std::move(error));
      });
    });
    return result;
  }

 private:
  void StartWorker(std::function<void()> body);
  void ReapWorkers();

  mutable std::mutex m_mutex;
  std::vector<std::function<void()>> m_items;  // guarded by m_mutex
  bool m_closed = false;                       // guarded by m_mutex
  std::atomic<size_t> m_count{0};              // lets an idle Drain skip the lock
  std::vector<std::function<void()>> m_running;  // main thread: the batch being run
  bool m_draining = false;                       // main thread: a posted item drains again

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Worker> m_workers;  // main thread
};

}  // namespace engine
