// Whole-file reads and crash-safe writes for everything kept under the writable directory.
// A write goes to a temporary file beside the target, is flushed to disk, then renamed over
// the target: a reader sees the old file or the new one, never a half-written one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Reads the whole file. On failure returns nullopt and, when error is given, says why
// (with the path and the system's message).
std::optional<std::vector<std::byte>> ReadFileBytes(const std::filesystem::path& path, std::string* error = nullptr);
std::optional<std::string> ReadFileText(const std::filesystem::path& path, std::string* error = nullptr);

// The target must be absent or a regular file (or a link to one): a device, FIFO, socket or
// directory in its place is refused, never replaced by a regular file.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::byte> bytes, std::string* error = nullptr);
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error = nullptr);

// The temporary beside `target` is "<target>.tmp-<pid>-<n>". Removes those left by processes
// that died midway (their pid is gone); this process's own and live processes' are kept.
// Writers call it before they start, so a killed run's temporaries go with the next one.
void RemoveStaleTemporaries(const std::filesystem::path& target);

// Streaming form of WriteFileAtomic for files too large to hold in memory. Nothing replaces
// the target until Commit() succeeds; destroying an uncommitted writer removes the temporary.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False once any step failed; error() says which and why.
  bool Open();
  bool Write(std::span<const std::byte> bytes);
  bool Commit();
  void Abandon();

  const std::string& error() const { return m_error; }
  const std::filesystem::path& temp_path() const { return m_temp; }

 private:
  bool Fail(std::string_view what);

  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  int m_fd = -1;
  bool m_failed = false;
  std::string m_error;
};

}  // namespace engine
