// AsyncOperation: the shared state of main-thread work that finishes later (a scene load, a
// content load, a file read handed back from a worker). Routines wait on it; completion and
// reads happen on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class AsyncOperation {
 public:
  bool isDone() const { return m_done; }
  bool succeeded() const { return m_done && m_error.empty(); }
  const std::string& error() const { return m_error; }
  float progress() const { return m_done ? 1.f : m_progress; }
  void SetProgress(float p) { m_progress = p; }

  // Marks the operation done (failed when error is not empty) and runs the completion
  // callbacks once, in the order they were added. Later calls do nothing.
  void Complete(std::string error = {}) {
    if (m_done) return;
    m_done = true;
    m_error = std::move(error);
    auto callbacks = std::move(m_completed);
    m_completed.clear();
    for (auto& cb : callbacks) cb(*this);
  }
  // Runs at once if already done.
  void OnCompleted(std::function<void(AsyncOperation&)> cb) {
    if (m_done) {
      cb(*this);
      return;
    }
    m_completed.push_back(std::move(cb));
  }

 private:
  bool m_done = false;
  float m_progress = 0;
  std::string m_error;
  std::vector<std::function<void(AsyncOperation&)>> m_completed;
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

}  // namespace engine
