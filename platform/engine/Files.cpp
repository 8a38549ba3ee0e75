/*
 * Reads whole files through POSIX descriptors and replaces files by way of a temporary that is
 * renamed over the target. An AtomicFileWriter goes through Open, any number of Write calls, then
 * Commit; a system call that fails along the way goes to Fail, which records the message and drops
 * the temporary. WriteFileAtomic runs that sequence for data already in memory.
 * RemoveStaleTemporaries relies on the name format that TempPathFor produces, so the two must
 * change together.
 */
#include "platform/engine/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace engine {
namespace {

// Callers may pass null when they do not want the reason.
void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string SystemError(int err) { return std::strerror(err); }

// Unique per process and call so two writers of one target never share a temporary.
std::filesystem::path TempPathFor(const std::filesystem::path& target) {
  static std::atomic<uint64_t> counter{0};
  std::filesystem::path temp = target;
  temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  return temp;
}

// Names what stands at `path` when it is something a write must not replace.
const char* NonRegularKind(const std::filesystem::path& path) {
  // stat follows links, so a link is judged by what it points to.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return nullptr;  // absent (or unreachable: the write will say)
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

// Flushes the directory holding the file, since a rename changes the directory and not the file's
// own data. A bare file name has an empty parent, which means the current directory.
bool FsyncDirectory(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Reads until end of file instead of asking for the size first, so a file that grows meanwhile is
// still read to its end. Container must hold one-byte elements, because the byte count n is also
// used as the element count.
template <typename Container>
std::optional<Container> ReadWhole(const std::filesystem::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, fmt::format("cannot open {}: {}", path.string(), SystemError(errno)));
    return std::nullopt;
  }
  Container out;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      SetError(error, fmt::format("cannot read {}: {}", path.string(), SystemError(errno)));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    auto* first = reinterpret_cast<const typename Container::value_type*>(buffer);
    out.insert(out.end(), first, first + n);
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::vector<std::byte>> ReadFileBytes(const std::filesystem::path& path, std::string* error) {
  return ReadWhole<std::vector<std::byte>>(path, error);
}

std::optional<std::string> ReadFileText(const std::filesystem::path& path, std::string* error) {
  return ReadWhole<std::string>(path, error);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::byte> bytes, std::string* error) {
  AtomicFileWriter writer(path);
  if (writer.Open() && writer.Write(bytes) && writer.Commit()) return true;
  SetError(error, writer.error());
  return false;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return WriteFileAtomic(path, std::as_bytes(std::span(text.data(), text.size())), error);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : m_target(std::move(target)), m_temp(TempPathFor(m_target)) {}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

// The message is built before Abandon, whose close and remove calls may overwrite errno.
bool AtomicFileWriter::Fail(std::string_view what) {
  m_error = fmt::format("{} {}: {}", what, m_target.string(), SystemError(errno));
  m_failed = true;
  Abandon();
  return false;
}

bool AtomicFileWriter::Open() {
  if (m_failed) return false;
  if (const char* kind = NonRegularKind(m_target)) {
    m_error = fmt::format("cannot replace {}: it is {}, not a regular file", m_target.string(), kind);
    m_failed = true;
    // No temporary has been created yet, so there is none for Abandon to remove.
    m_temp.clear();
    return false;
  }
  // O_EXCL makes the call fail if the name already exists, rather than write into another file.
  m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (m_fd < 0) return Fail("cannot create temporary file for");
  return true;
}

bool AtomicFileWriter::Write(std::span<const std::byte> bytes) {
  if (m_failed || m_fd < 0) return false;
  const std::byte* p = bytes.data();
  size_t left = bytes.size();
  // write may take fewer bytes than asked: with 10 left and 4 taken, p moves on by 4 and the loop
  // writes the other 6.
  while (left > 0) {
    ssize_t n = ::write(m_fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (m_failed || m_fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (::fsync(m_fd) != 0) return Fail("cannot flush");
  int fd = m_fd;
  // Given up before close, so that Fail and Abandon do not close the same descriptor a second
  // time.
  m_fd = -1;
  if (::close(fd) != 0) return Fail("cannot close");
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return Fail("cannot replace");
  // The temporary's name no longer exists; clearing it leaves the destructor nothing to remove.
  m_temp.clear();
  // Makes the rename itself durable. The result does not affect the return value, as the target
  // has already been replaced.
  FsyncDirectory(m_target);
  return true;
}

// Can be called repeatedly, and does nothing after a successful Commit.
void AtomicFileWriter::Abandon() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    std::error_code ignored;
    std::filesystem::remove(m_temp, ignored);
    m_temp.clear();
  }
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string prefix = target.filename().string() + ".tmp-";
  // The closing dash keeps process 12 from taking the files of process 123 for its own.
  const std::string own = prefix + std::to_string(::getpid()) + "-";
  std::error_code ec;
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Our own process's temporaries belong to writes still in progress.
    if (name.rfind(prefix, 0) != 0 || name.rfind(own, 0) == 0) continue;
    // Only names this writer makes: <pid>-<n>, digits both.
    const char* rest = name.c_str() + prefix.size();
    char* dash = nullptr;
    const long pid = std::strtol(rest, &dash, 10);
    if (pid <= 0 || dash == rest || *dash != '-') continue;
    const char* counter = dash + 1;
    if (*counter == '\0' || std::strspn(counter, "0123456789") != std::strlen(counter)) continue;
    // Another process that is still alive may be writing the same file right now.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace engine
