// The JSON-lines log file.
#include "boot/JsonLog.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "boot/core/TextEscape.h"

namespace boot {

// Closing here also ends the subscription, whose callback points to this object. The error is
// dropped, so a caller who needs to know of lost lines calls Close first.
JsonLog::~JsonLog() {
  std::string ignored;
  Close(&ignored);
}

namespace {

// Appends one JSON object without a line end; the stack key is left out when there is no stack.
// Doubled braces are fmt's escape for a single one.
void AppendLine(std::string& out, int64_t frame, engine::LogLevel level, std::string_view text, std::string_view stack) {
  fmt::format_to(std::back_inserter(out), "{{\"frame\":{},\"level\":\"{}\",\"text\":", frame,
                 engine::LogLevelName(level));
  AppendJsonString(out, text);
  if (!stack.empty()) {
    out += ",\"stack\":";
    AppendJsonString(out, stack);
  }
  out += '}';
}

}  // namespace

std::string JsonLog::Format(int64_t frame, engine::LogLevel level, std::string_view text, std::string_view stack) {
  std::string line;
  AppendLine(line, frame, level, text, stack);
  return line;
}

bool JsonLog::Open(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    *error = fmt::format("log file {} is a directory", file.string());
    return false;
  }
  // "w" empties an existing file; "e" closes the descriptor on exec, so child programs do not
  // inherit it.
  m_file = std::fopen(file.c_str(), "we");
  if (m_file == nullptr) {
    *error = fmt::format("log file {} cannot be created: {}", file.string(), std::strerror(errno));
    return false;
  }
  m_path = file;
  m_lost = 0;
  m_firstErrno = 0;
  // Subscribed last, because Write uses m_file without checking it.
  m_listener = engine::Log::Subscribe([this](const engine::LogMessage& m) { Write(m); });
  return true;
}

void JsonLog::Write(const engine::LogMessage& message) {
  m_line.clear();
  AppendLine(m_line, engine::Log::Frame(), message.level, message.text, message.stack);
  m_line += '\n';
  // Flushed per line: a crash or a kill loses nothing that was logged before it.
  if (std::fwrite(m_line.data(), 1, m_line.size(), m_file) != m_line.size() || std::fflush(m_file) != 0) {
    // Only the first failure's errno is kept, as later ones may merely follow from it. Clearing
    // the stream's error lets the next line be tried normally.
    if (m_lost.fetch_add(1) == 0) m_firstErrno = errno;
    std::clearerr(m_file);
  }
}

bool JsonLog::Close(std::string* error) {
  if (m_file == nullptr) return true;
  // Unsubscribed before fclose, so no message is written to a closed file.
  engine::Log::Unsubscribe(m_listener);
  m_listener = 0;
  bool ok = std::fclose(m_file) == 0;
  // fclose can fail on its own; its errno counts only if no line was lost earlier.
  if (!ok && m_lost == 0) m_firstErrno = errno;
  m_file = nullptr;
  if (m_lost == 0 && ok) return true;
  *error = fmt::format("log file {}: {} line(s) could not be written: {}", m_path.string(), m_lost.load(),
                       std::strerror(m_firstErrno != 0 ? m_firstErrno : EIO));
  return false;
}

}  // namespace boot
