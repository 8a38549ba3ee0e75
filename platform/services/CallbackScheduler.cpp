// The stand-ins' callback timing: frames counted by ticks, worker threads by name.
#include "platform/services/CallbackScheduler.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <latch>

#include "platform/engine/Log.h"

namespace services {

using engine::Log;

// Keeps callbacks with the frame they are due at and runs them as ticks advance the frame count.
// Post stores a job under the scheduler's mutex; Tick takes the due jobs out, runs the "main" ones
// itself, then submits one batch to each worker concerned and blocks on a latch until the batches
// have run. Callbacks run with neither the scheduler's nor a worker's mutex held, so they can post
// further callbacks. Shutdown ends the workers and makes Post and Tick do nothing until Restart.
class CallbackScheduler::Worker {
 public:
  explicit Worker(std::string name) : m_name(std::move(name)), m_thread([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void Submit(std::vector<Job> batch, std::latch* done) {
    {
      std::lock_guard lock(m_mutex);
      m_batches.push_back({std::move(batch), done});
    }
    m_wake.notify_all();
  }

 private:
  struct Batch {
    std::vector<Job> jobs;
    std::latch* done;
  };

  void Loop() {
    // Linux limits a thread name to 15 characters plus the terminator and refuses a longer one, so
    // the label is cut: "notifications" becomes "sdk:notificatio".
    std::string label = ("sdk:" + m_name).substr(0, 15);
    pthread_setname_np(pthread_self(), label.c_str());
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stop || !m_batches.empty(); });
        // Tests the queue rather than m_stop, so batches submitted before the stop still run and
        // count down their latches before the thread ends.
        if (m_batches.empty()) return;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
      }
      for (Job& job : batch.jobs) Run(job);
      // Must follow the last job, because Tick returns on this count and the latch lives on Tick's
      // stack.
      batch.done->count_down();
    }
  }

 public:
  // Catches everything: an exception leaving a worker's thread function would terminate the
  // process, and on the main thread it would skip the remaining due jobs.
  static void Run(Job& job) {
    try {
      job.callback();
    } catch (const std::exception& e) {
      Log::Errorf("sdk callback {} on thread {} raised: {}", job.what, job.thread, e.what());
    } catch (...) {
      Log::Errorf("sdk callback {} on thread {} raised a non-standard exception", job.what, job.thread);
    }
  }

 private:
  std::string m_name;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Batch> m_batches;  // guarded
  bool m_stop = false;          // guarded
  std::thread m_thread;         // last: starts once the rest is built
};

CallbackScheduler& CallbackScheduler::Instance() {
  static CallbackScheduler* scheduler = new CallbackScheduler();  // never destroyed: SDK threads may post late
  return *scheduler;
}

CallbackScheduler::CallbackScheduler() = default;
CallbackScheduler::~CallbackScheduler() { Shutdown(); }

// With the frame at 5, a delay of 0 is due at frame 6 and a delay of 2 at frame 8; a negative
// delay counts as 0.
bool CallbackScheduler::Post(const Timing& timing, std::function<void()> callback, std::string_view what) {
  std::lock_guard lock(m_mutex);
  if (m_shutDown) {
    Log::Warningf("sdk callback {} arrived after shutdown; dropped", what);
    return false;
  }
  if (m_jobs.size() >= kMaxPending) {
    Log::Errorf("sdk callback {} dropped: {} callbacks are already waiting", what, m_jobs.size());
    return false;
  }
  // A thread that already has a worker is accepted even at the limit; only a new name can be
  // refused here.
  if (timing.thread != "main" && !m_workers.contains(timing.thread) && m_workers.size() >= kMaxThreads) {
    Log::Errorf("sdk callback {} dropped: thread '{}' would be more than {} SDK threads", what, timing.thread, kMaxThreads);
    return false;
  }
  if (timing.thread != "main") WorkerFor(timing.thread);  // counted from the first post on
  // Posted during tick n (or before it), a delay of 0 runs at tick n + 1: a callback that posts
  // the next one never runs it within its own tick.
  m_jobs.push_back({m_frame + std::max<int64_t>(timing.afterFrames, 0) + 1, m_serial++, timing.thread, std::string(what),
                    std::move(callback)});
  return true;
}

CallbackScheduler::Worker* CallbackScheduler::WorkerFor(const std::string& name) {
  auto& w = m_workers[name];
  if (!w) w = std::make_unique<Worker>(name);
  return w.get();
}

void CallbackScheduler::Tick() {
  std::vector<Job> due;
  std::map<std::string, std::vector<Job>> byThread;
  std::vector<Worker*> workers;
  {
    std::lock_guard lock(m_mutex);
    if (m_shutDown) return;
    ++m_frame;
    if (m_jobs.empty()) return;  // the idle frame: no allocation, no thread woken
    // Jobs still waiting move to the front and the due ones to the tail, which is then moved out
    // and erased.
    auto split = std::stable_partition(m_jobs.begin(), m_jobs.end(), [&](const Job& j) { return j.dueFrame > m_frame; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(m_jobs.end()));
    m_jobs.erase(split, m_jobs.end());
    // Post order decides, not the due frame: a job posted at frame 0 with delay 1 and one posted
    // at frame 1 with delay 0 are both due at frame 2, and the first one runs first.
    std::sort(due.begin(), due.end(), [](const Job& a, const Job& b) { return a.serial < b.serial; });
    for (Job& j : due)
      if (j.thread != "main") byThread[j.thread].push_back(std::move(j));
    // Filled in the map's order, so that workers[i] matches the i-th batch when the same map is
    // walked again below.
    for (auto& [name, jobs] : byThread) workers.push_back(WorkerFor(name));
  }
  // The main-thread callbacks finish before any worker gets its batch; only the workers overlap
  // with each other.
  for (Job& j : due)
    if (j.thread == "main") Worker::Run(j);
  if (byThread.empty()) return;
  std::latch done(static_cast<std::ptrdiff_t>(byThread.size()));
  size_t i = 0;
  for (auto& [name, jobs] : byThread) workers[i++]->Submit(std::move(jobs), &done);
  done.wait();
}

// Callbacks that post successors keep this going, hence the bound. One job with a delay of 2 takes
// 3 ticks.
int64_t CallbackScheduler::RunUntilIdle(int64_t maxFrames) {
  int64_t n = 0;
  while (n < maxFrames && pending() > 0) {
    Tick();
    ++n;
  }
  return n;
}

size_t CallbackScheduler::pending() const {
  std::lock_guard lock(m_mutex);
  return m_jobs.size();
}

int64_t CallbackScheduler::frame() const {
  std::lock_guard lock(m_mutex);
  return m_frame;
}

std::vector<std::string> CallbackScheduler::threadNames() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& [name, w] : m_workers) names.push_back(name);
  return names;
}

void CallbackScheduler::Shutdown() {
  std::map<std::string, std::unique_ptr<Worker>> workers;
  size_t dropped = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_shutDown) return;
    m_shutDown = true;
    dropped = m_jobs.size();
    m_jobs.clear();
    // Taken out so that the join happens without m_mutex: a callback still running on a worker may
    // call Post, which needs that mutex.
    workers.swap(m_workers);
  }
  if (dropped > 0) Log::Infof("sdk callbacks: {} scheduled callback(s) not run at shutdown", dropped);
  workers.clear();  // joins
}

// Relies on Shutdown having emptied m_jobs, since a job left over would keep a due frame from the
// old count.
void CallbackScheduler::Restart() {
  std::lock_guard lock(m_mutex);
  m_shutDown = false;
  m_frame = 0;
  m_serial = 0;
}

}  // namespace services
