// Log state is process-wide: listeners under a mutex, the switches as atomics.
#include "platform/engine/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct LogState {
  std::atomic<bool> enabled{true};
  std::atomic<bool> console{true};
  std::atomic<int64_t> frame{0};
  std::recursive_mutex mutex;  // guards listeners, serialises lines; recursive so a listener may log
  std::vector<std::pair<int, Log::Listener>> listeners;
  int nextId = 1;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

namespace {

void Deliver(LogState& s, LogLevel level, std::string_view text, std::string_view stack) {
  std::lock_guard lock(s.mutex);
  if (s.console.load(std::memory_order_relaxed)) {
    fmt::print(stderr, "[{} #{}] {}\n", LogLevelName(level), s.frame.load(std::memory_order_relaxed), text);
    if (!stack.empty()) fmt::print(stderr, "{}\n", stack);
  }
  LogMessage message{text, stack, level};
  for (auto& [id, listener] : s.listeners) listener(message);
}

}  // namespace

void Log::Write(LogLevel level, std::string_view text, std::string_view stack) {
  LogState& s = State();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  Deliver(s, level, text, stack);
}

void Log::HostError(std::string_view text) { Deliver(State(), LogLevel::Error, text, {}); }

void Log::SetEnabled(bool enabled) { State().enabled.store(enabled); }
bool Log::Enabled() { return State().enabled.load(std::memory_order_relaxed); }
void Log::SetConsoleOutput(bool enabled) { State().console.store(enabled); }
void Log::SetFrame(int64_t frame) { State().frame.store(frame, std::memory_order_relaxed); }
int64_t Log::Frame() { return State().frame.load(std::memory_order_relaxed); }

int Log::Subscribe(Listener listener) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  int id = s.nextId++;
  s.listeners.emplace_back(id, std::move(listener));
  return id;
}

void Log::Unsubscribe(int id) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.listeners, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace engine
