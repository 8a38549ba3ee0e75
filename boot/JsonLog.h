// The machine-readable log of a run (`--log-json FILE`): every engine log line as one JSON
// object per line, {"frame":N,"level":"info|warning|error","text":"..."} (and "stack" when the
// line has one), written as it happens so a killed run keeps every line before the kill.
// Lines arrive on any thread; the engine log serialises them, so the file needs no lock here.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/Log.h"

namespace boot {

class JsonLog {
 public:
  JsonLog() = default;
  ~JsonLog();
  JsonLog(const JsonLog&) = delete;
  JsonLog& operator=(const JsonLog&) = delete;

  // Creates (or truncates) the file and starts listening. False with the reason (a directory,
  // a missing parent, no permission); nothing is listened to then.
  bool Open(const std::filesystem::path& file, std::string* error);
  // Stops listening and closes the file. False when any line could not be written (the reason
  // in error): a log that silently lost lines must not pass for a whole one.
  bool Close(std::string* error);
  bool isOpen() const { return m_file != nullptr; }

  // One line of the file for a log line (without the newline); also what tests compare.
  static std::string Format(int64_t frame, engine::LogLevel level, std::string_view text, std::string_view stack);

 private:
  void Write(const engine::LogMessage& message);

  std::FILE* m_file = nullptr;  // written under the engine log's lock
  std::filesystem::path m_path;
  int m_listener = 0;
  std::string m_line;  // reused under the same lock: a steady log allocates nothing per line
  std::atomic<uint64_t> m_lost{0};
  int m_firstErrno = 0;
};

}  // namespace boot
