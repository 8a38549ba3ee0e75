// A test host: boot::Host configured and started with fixed-step frames (0.02 s), a temporary
// writable directory, no signal handling (the test process keeps its own), the console log
// silenced and every log line kept. One per test; shut down when it goes away.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "boot/Host.h"
#include "platform/engine/Log.h"
#include "tests/support/TempDir.h"

namespace gorse::test {

class HostFixture {
 public:
  explicit HostFixture(std::vector<boot::HostModule> modules = boot::StandardModules(), double fixedStepSeconds = 0.02);
  ~HostFixture();
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  boot::Host& host() { return m_host; }
  engine::Engine& engine() { return m_host.engine(); }
  engine::Loop& loop() { return m_host.loop(); }
  const std::filesystem::path& writable() const { return m_writable.path(); }
  // Runs n frames through the host (drains, input, hook), fewer if content quits.
  int64_t Frames(int64_t n) { return m_host.Run(n); }

  std::vector<std::string> texts() const;
  std::vector<std::string> errors() const;
  bool Logged(std::string_view fragment) const;

 private:
  TempDir m_writable;
  boot::Host m_host;
  mutable std::mutex m_mutex;
  std::vector<std::pair<engine::LogLevel, std::string>> m_lines;
  int m_listener = 0;
};

}  // namespace gorse::test
