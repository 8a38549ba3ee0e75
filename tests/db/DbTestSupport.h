// Shared pieces of the database tests: a raw key (no key derivation, so opening is fast), a
// log capture, and a facade fixture whose writable directory is a fresh temp dir.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "boot/ExceptionMonitor.h"
#include "boot/core/Settings.h"
#include "db/SQLiteDatabase.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Quarantine.h"
#include "tests/support/TempDir.h"

namespace gorse::test {

// Raw-key forms of the library: 64 hex digits, no PBKDF2 at open.
inline const std::string kRawKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
inline const std::string kOtherRawKey = "x'0000000000000000000000000000000000000000000000000000000000000001'";

class LogCapture {
 public:
  LogCapture()
      : m_listener([this](const engine::LogMessage& m) {
          std::lock_guard lock(m_mutex);
          m_lines.push_back({m.level, std::string(m.text)});
        }) {}

  std::vector<std::string> Errors() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [level, text] : m_lines)
      if (level == engine::LogLevel::Error) out.push_back(text);
    return out;
  }
  std::string All() const {
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto& line : m_lines) out += line.second + "\n";
    return out;
  }
  bool HasErrorStartingWith(const std::string& prefix) const {
    for (const auto& e : Errors())
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<engine::LogLevel, std::string>> m_lines;
  engine::ScopedLogListener m_listener;
};

inline bool FileContains(const std::filesystem::path& path, const std::string& needle) {
  auto text = engine::ReadFileText(path);
  return text && text->find(needle) != std::string::npos;
}

// Facade tests: the writable directory is a temp dir, the database password is a raw key.
class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleOutput(false);
    engine::Application::SetPersistentDataPath(m_dir.path());
    Settings::Instance().Set(SQLiteHelper::SQLiteDatabase::kPasswordSettingName, kRawKey);
    m_monitor.Register();
  }
  void TearDown() override {
    Settings::Instance().Set(SQLiteHelper::SQLiteDatabase::kPasswordSettingName, "");
    engine::Log::SetConsoleOutput(true);
  }
  std::filesystem::path PathOf(const std::string& name) const { return m_dir / name; }

  TempDir m_dir;
  ExceptionMonitor m_monitor;
  LogCapture m_log;
};

}  // namespace gorse::test
