// A fixed-step engine for tests: an Engine and its Loop (0.02 s frames), the console log
// silenced and every log line kept for assertions. One per test; not thread-safe beyond the
// log capture itself.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"

namespace gorse::test {

class EngineHarness {
 public:
  struct Line {
    engine::LogLevel level;
    int64_t frame;
    std::string text;
  };

  explicit EngineHarness(double fixedStepSeconds = 0.02);
  ~EngineHarness();
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  engine::Engine& engine() { return m_engine; }
  engine::Loop& loop() { return m_loop; }
  // Runs n frames (fewer if content quits).
  int64_t Frames(int64_t n) { return m_loop.Run(n); }

  std::vector<Line> lines() const;
  // Texts of the lines of one level, in order.
  std::vector<std::string> texts(engine::LogLevel level) const;
  std::vector<std::string> errors() const { return texts(engine::LogLevel::Error); }
  bool Logged(std::string_view fragment) const;
  void ClearLog();

 private:
  engine::Engine m_engine;
  engine::Loop m_loop;
  mutable std::mutex m_mutex;  // log lines may come from worker threads
  std::vector<Line> m_lines;
  int m_listener;
};

}  // namespace gorse::test
