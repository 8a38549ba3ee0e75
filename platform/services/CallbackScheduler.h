// When and on which thread a stand-in SDK calls back. A callback is posted with a delay in
// frames and a thread name: "main" runs it on the main thread during the frame's tick, any
// other name on a worker thread of that name (made on first use, at most kMaxThreads). Due
// callbacks of one thread run in the order they were posted; the tick hands every worker its
// batch at once and waits until all are done, so callbacks of different threads really overlap
// while a run under a fixed step still reproduces frame for frame: whatever they queue is in
// place before the next frame's drain.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services {

struct Timing {
  int64_t afterFrames = 1;    // 0: at the next tick
  std::string thread = "sdk";  // "main" or a worker thread's name
};

class CallbackScheduler {
 public:
  static constexpr size_t kMaxThreads = 16;
  static constexpr size_t kMaxPending = 1 << 16;

  // The one the stand-ins use.
  static CallbackScheduler& Instance();

  CallbackScheduler();
  ~CallbackScheduler();
  CallbackScheduler(const CallbackScheduler&) = delete;
  CallbackScheduler& operator=(const CallbackScheduler&) = delete;

  // Any thread. False (logged) after Shutdown, past kMaxPending, or for a thread name beyond
  // kMaxThreads; the callback is then dropped.
  bool Post(const Timing& timing, std::function<void()> callback, std::string_view what);

  // Main thread, once per frame (the SDK module's end-of-frame step): runs what is due.
  void Tick();
  // Ticks until nothing is pending or maxFrames ticks ran (tests); returns the ticks run.
  int64_t RunUntilIdle(int64_t maxFrames = 1000);

  size_t pending() const;
  int64_t frame() const;
  // Names of the worker threads a callback ran on so far (tests).
  std::vector<std::string> threadNames() const;

  // Drops what is pending (logging how many), joins the workers; Post refuses from now on.
  void Shutdown();
  // After Shutdown: accepts posts again, frame count from 0 (a new host).
  void Restart();

 private:
  struct Job {
    int64_t dueFrame;
    uint64_t serial;
    std::string thread;
    std::string what;
    std::function<void()> callback;
  };
  class Worker;

  Worker* WorkerFor(const std::string& name);  // m_mutex held

  mutable std::mutex m_mutex;
  std::vector<Job> m_jobs;  // guarded
  std::map<std::string, std::unique_ptr<Worker>> m_workers;  // guarded
  int64_t m_frame = 0;       // guarded
  uint64_t m_serial = 0;     // guarded
  bool m_shutDown = false;   // guarded
};

}  // namespace services
