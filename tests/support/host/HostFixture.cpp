/*
 * Brings up a complete host for a test and records what it logs. The constructor subscribes to the
 * log before configuring and starting the host, so startup messages are kept as well; the
 * destructor undoes this in reverse. The queries read the recorded lines under the mutex the
 * listener writes with.
 */
#include "tests/support/host/HostFixture.h"

#include <stdexcept>

#include "platform/engine/Log.h"

namespace gorse::test {

HostFixture::HostFixture(std::vector<boot::HostModule> modules, double fixedStepSeconds) : m_host(std::move(modules)) {
  engine::Log::SetConsoleOutput(false);
  m_listener = engine::Log::Subscribe([this](const engine::LogMessage& m) {
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(m.level, std::string(m.text));
  });
  boot::HostConfig config;
  config.name = "test host";
  config.fixedStepSeconds = fixedStepSeconds;
  config.targetFrameRate = 0;
  // The temporary directory is declared before the host, so it is destroyed after it and outlives
  // its use.
  config.writableDir = m_writable.path().string();
  config.handleSignals = false;
  std::string error;
  // Start runs only if Configure succeeded, so the error text comes from whichever step failed
  // first.
  if (!m_host.Configure(config, &error) || !m_host.Start(&error)) {
    // No destructor runs for a constructor that throws: the listener must not outlive us.
    engine::Log::Unsubscribe(m_listener);
    engine::Log::SetConsoleOutput(true);
    throw std::runtime_error("test host: " + error);
  }
}

HostFixture::~HostFixture() {
  m_host.Shutdown();
  // The listener captures this object, so it has to go before the members it writes to are
  // destroyed.
  engine::Log::Unsubscribe(m_listener);
  engine::Log::SetConsoleOutput(true);
}

std::vector<std::string> HostFixture::texts() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& line : m_lines) out.push_back(line.second);
  return out;
}

std::vector<std::string> HostFixture::errors() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [level, text] : m_lines)
    if (level == engine::LogLevel::Error) out.push_back(text);
  return out;
}

bool HostFixture::Logged(std::string_view fragment) const {
  std::lock_guard lock(m_mutex);
  for (const auto& line : m_lines)
    if (line.second.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace gorse::test
