/*
 * Runs an engine loop for a test while a log listener copies each message into a list. The
 * listener and the query methods share that list under one mutex, and the queries return copies or
 * a plain answer, so callers never hold references into it.
 */
#include "tests/support/engine/EngineHarness.h"

namespace gorse::test {

EngineHarness::EngineHarness(double fixedStepSeconds)
    : m_loop(m_engine, {.fixedStepSeconds = fixedStepSeconds}) {
  engine::Log::SetConsoleOutput(false);
  m_listener = engine::Log::Subscribe([this](const engine::LogMessage& m) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({m.level, engine::Log::Frame(), std::string(m.text)});
  });
}

EngineHarness::~EngineHarness() {
  // The loop shuts down while the listener is still subscribed, so lines logged during shutdown
  // are captured too.
  m_loop.Shutdown();
  engine::Log::Unsubscribe(m_listener);
  engine::Log::SetConsoleOutput(true);
}

std::vector<EngineHarness::Line> EngineHarness::lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

std::vector<std::string> EngineHarness::texts(engine::LogLevel level) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& l : m_lines)
    if (l.level == level) out.push_back(l.text);
  return out;
}

bool EngineHarness::Logged(std::string_view fragment) const {
  std::lock_guard lock(m_mutex);
  for (const auto& l : m_lines)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

void EngineHarness::ClearLog() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
}

}  // namespace gorse::test
