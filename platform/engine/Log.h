// The engine log: three levels, a message event for subscribers, one switch for all output.
// Callable from any thread; subscribers run on the thread that logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogMessage {
  std::string_view text;
  std::string_view stack;
  LogLevel level;
};

class Log {
 public:
  using Listener = std::function<void(const LogMessage&)>;

  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text, std::string_view stack = {}) { Write(LogLevel::Error, text, stack); }

  template <typename... Args>
  static void Infof(fmt::format_string<Args...> f, Args&&... args) {
    if (Enabled()) Write(LogLevel::Info, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void Warningf(fmt::format_string<Args...> f, Args&&... args) {
    if (Enabled()) Write(LogLevel::Warning, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void Errorf(fmt::format_string<Args...> f, Args&&... args) {
    if (Enabled()) Write(LogLevel::Error, fmt::format(f, std::forward<Args>(args)...));
  }

  // Nothing is written or delivered while the log is disabled.
  static void Write(LogLevel level, std::string_view text, std::string_view stack = {});
  // The host's own errors (a start-up that stopped, a script it could not load, a shutdown step
  // that failed): written and delivered even while the log is switched off, which silences the
  // content's lines only. A build with its log off must still say why it did not start.
  static void HostError(std::string_view text);
  template <typename... Args>
  static void HostErrorf(fmt::format_string<Args...> f, Args&&... args) {
    HostError(fmt::format(f, std::forward<Args>(args)...));
  }

  static void SetEnabled(bool enabled);
  static bool Enabled();

  // stderr output can be silenced separately (tests, benchmarks) while subscribers still hear.
  static void SetConsoleOutput(bool enabled);

  // The frame number printed with each line; the loop sets it at the start of every frame.
  static void SetFrame(int64_t frame);
  static int64_t Frame();

  // Returns an id for Unsubscribe. Listeners must not subscribe or unsubscribe from inside a callback.
  static int Subscribe(Listener listener);
  static void Unsubscribe(int id);
};

// Subscribes for its lifetime; handy in tests that assert on log lines.
class ScopedLogListener {
 public:
  explicit ScopedLogListener(Log::Listener listener) : m_id(Log::Subscribe(std::move(listener))) {}
  ~ScopedLogListener() { Log::Unsubscribe(m_id); }
  ScopedLogListener(const ScopedLogListener&) = delete;
  ScopedLogListener& operator=(const ScopedLogListener&) = delete;

 private:
  int m_id;
};

}  // namespace engine
