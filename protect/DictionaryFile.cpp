/*
 * Reads, parses, builds and replaces the dictionary file format. Loading takes two steps: ReadAll
 * brings the whole file into memory, then Parse walks it and hands each key and value to a sink.
 * Saving runs the other way: the caller builds the bytes with AppendInt32 and AppendEntry, and
 * WriteAll puts them in place through an atomic writer. Apart from the test hook no state is kept
 * between calls.
 */
#include "protect/DictionaryFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/engine/Files.h"

namespace {

// Returns a reference to the one static hook, so the setter and WriteAll work on the same object.
std::function<void()>& BeforeReplaceHook() {
  static std::function<void()> hook;
  return hook;
}

// Always returns false, so a parser can report and leave in one statement; a null error drops the
// message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// A Missing result leaves both bytes and error untouched, since bytes is cleared only after the
// open succeeds. After a failed read, bytes may hold the part read so far.
DictionaryFile::ReadStatus DictionaryFile::ReadAll(const std::string& path, std::string* bytes, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    Fail(error, std::strerror(errno));
    return ReadStatus::Failed;
  }
  if (!S_ISREG(st.st_mode)) return ReadStatus::Missing;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The file can vanish between stat and open, so absence is tested a second time.
    if (errno == ENOENT) return ReadStatus::Missing;
    Fail(error, std::strerror(errno));
    return ReadStatus::Failed;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  bytes->clear();
  // The size comes from the open descriptor, not the earlier stat, and serves the limit and the
  // reserve; the loop below still reads until end of file.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // Far beyond any real dictionary: refuse to pull it into memory, but leave it on disk.
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
      Fail(error, fmt::format("file of {} bytes is larger than the {} bytes a dictionary may have",
                              static_cast<uint64_t>(st.st_size), kMaxFileBytes));
      return ReadStatus::Failed;
    }
    bytes->reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(error, std::strerror(errno));
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  return ReadStatus::Read;
}

bool DictionaryFile::Parse(std::string_view bytes, int32_t* version, const EntrySink& sink, std::string* error) {
  size_t pos = 0;
  auto readInt = [&](int32_t* out, const char* what) {
    if (bytes.size() - pos < 4)
      return Fail(error, fmt::format("{} cut short at offset {} ({} of 4 bytes)", what, pos, bytes.size() - pos));
    uint32_t v = 0;
    // Goes from the highest byte down, so bytes 05 01 00 00 give 0x105, or 261, on a host of any
    // byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[pos + static_cast<size_t>(i)]);
    *out = static_cast<int32_t>(v);
    pos += 4;
    return true;
  };
  auto readBlock = [&](std::string_view* out, const char* what) {
    int32_t length = 0;
    // Keeps the offset of the length field for the messages, because readInt moves pos past it.
    size_t at = pos;
    if (!readInt(&length, what)) return false;
    if (length < 0) return Fail(error, fmt::format("negative {} {} at offset {}", what, length, at));
    // Compares with the bytes left instead of adding to pos, so a huge length cannot overflow; pos
    // never passes the end, so the subtraction cannot wrap.
    if (static_cast<size_t>(length) > bytes.size() - pos)
      return Fail(error, fmt::format("{} {} at offset {} exceeds the {} bytes left", what, length, at, bytes.size() - pos));
    *out = bytes.substr(pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    return true;
  };
  if (!readInt(version, "format version")) return false;
  // The format has no entry count, so the data must end exactly after a value; a file of just the
  // version is valid and has no entries. The views point into bytes, so a sink must copy what it
  // keeps.
  while (pos < bytes.size()) {
    std::string_view key, value;
    if (!readBlock(&key, "key length") || !readBlock(&value, "value length")) return false;
    if (!sink(key, value, error)) return false;
  }
  return true;
}

void DictionaryFile::AppendInt32(std::string& out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// Lengths count bytes, not characters, and must fit int32_t, as Parse refuses a negative length.
void DictionaryFile::AppendEntry(std::string& out, std::string_view key, std::string_view value) {
  AppendInt32(out, static_cast<int32_t>(key.size()));
  out.append(key);
  AppendInt32(out, static_cast<int32_t>(value.size()));
  out.append(value);
}

DictionaryFile::WriteStatus DictionaryFile::WriteAll(const std::string& path, std::string_view bytes, std::string* error) {
  engine::AtomicFileWriter writer{std::filesystem::path(path)};
  if (!writer.Open()) {
    Fail(error, writer.error());
    return WriteStatus::OpenFailed;
  }
  if (!writer.Write(std::as_bytes(std::span(bytes.data(), bytes.size())))) {
    Fail(error, writer.error());
    return WriteStatus::WriteFailed;
  }
  if (auto& hook = BeforeReplaceHook()) hook();
  // A failed commit is reported as WriteFailed too; OpenFailed means that no byte was handed to
  // the writer.
  if (!writer.Commit()) {
    Fail(error, writer.error());
    return WriteStatus::WriteFailed;
  }
  return WriteStatus::Written;
}

void DictionaryFile::RemoveStaleTemporaries(const std::string& path) { engine::RemoveStaleTemporaries(path); }

void DictionaryFile::SetBeforeReplaceHookForTesting(std::function<void()> hook) { BeforeReplaceHook() = std::move(hook); }
