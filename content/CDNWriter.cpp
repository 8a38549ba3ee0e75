// Crash-safe CDN file writes.
#include "content/CDNWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "boot/core/PathHelper.h"
#include "content/WhenDone.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace fs = std::filesystem;

namespace {

// Gate for the paths this class writes or renames: gives the confined path, or nullopt with the
// reason in why.
std::optional<fs::path> Writable(const std::string& path, std::string* why) {
  const engine::PathRoot roots[] = {{PathHelper::GetWritablePath(), true}};
  return engine::ConfinePath(path, roots, {.access = engine::PathAccess::Write}, why);
}

// A rename changes the directory, so the directory needs its own fsync to survive a power loss.
// Failure is ignored because the new file is already in place by then.
void SyncDir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes, syncs and renames on a worker thread; returns "" or the reason it failed (the
// temporary is then gone and the target as it was).
std::string WriteReplace(const fs::path& target, const fs::path& temp, const std::vector<std::byte>& bytes) {
  // O_EXCL makes creation fail on an existing name instead of reusing that file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // Returns before the unlink below, since a file under that name would not be ours to delete.
  if (fd < 0) return fmt::format("cannot create {}: {}", temp.string(), std::strerror(errno));
  std::string error;
  size_t done = 0;
  // write may accept only part: of 10000 bytes it may take 4096, and the next turn offers the
  // remaining 5904. Empty input skips the loop and yields an empty file.
  while (done < bytes.size() && error.empty()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = fmt::format("cannot write {}: {}", temp.string(), std::strerror(errno));
    else done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete content.
  if (error.empty() && ::fsync(fd) != 0) error = fmt::format("cannot sync {}: {}", temp.string(), std::strerror(errno));
  // Closes on the error path too, so the descriptor is not leaked, but keeps the first error as
  // the reported one.
  if (::close(fd) != 0 && error.empty()) error = fmt::format("cannot close {}: {}", temp.string(), std::strerror(errno));
  // On POSIX a rename replaces the target atomically, so readers never find the name absent.
  if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
    error = fmt::format("cannot move {} to {}: {}", temp.string(), target.string(), std::strerror(errno));
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return error;
  }
  SyncDir(target.parent_path());
  return {};
}

}  // namespace

// Errors are swallowed here; a directory that could not be made shows up later, when the temporary
// cannot be created.
void CDNWriter::CreateDirectoryIfNotExist(const std::string& fullPath) {
  if (fullPath.empty()) return;
  fs::path dir = fs::path(fullPath).parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::exists(dir, ec)) fs::create_directories(dir, ec);
}

std::string CDNWriter::GetTempFilePath(const std::string& fullPath) {
  fs::path p(fullPath);
  if (p.parent_path().empty()) {
    engine::Log::Error("write file error: directory is null");
    return {};
  }
  CreateDirectoryIfNotExist(fullPath);
  // Unique per write: two writes of one path must never share (and so truncate) one temporary.
  static std::atomic<uint64_t> counter{0};
  // For "/d/a.json" in process 42 the first call gives "/d/temp_a.json.42.1". The process id
  // separates processes, the atomic counter separates calls.
  return (p.parent_path() / fmt::format("temp_{}.{}.{}", p.filename().string(), ::getpid(), ++counter)).string();
}

// Refusals answer before this function returns; a started write answers later through WhenDone.
// Callers must cope with both.
void CDNWriter::WriteFileBytesAsync(const std::string& fullPath, std::vector<std::byte> bytes, std::function<void(bool)> callback) {
  auto answer = [&](bool ok) {
    if (callback) callback(ok);
  };
  if (fullPath.empty()) {
    engine::Log::Error("write file error: content or path is null");
    return answer(false);
  }
  if (fs::path(fullPath).parent_path().empty()) {
    engine::Log::Error("write file error: directory is null");
    return answer(false);
  }
  // Confined before anything is created: a path outside the writable directory makes nothing.
  std::string why;
  auto target = Writable(fullPath, &why);
  if (!target) {
    engine::Log::Error("write file " + fullPath + " exception: " + why);
    return answer(false);
  }
  CreateDirectoryIfNotExist(target->string());
  // Built from the confined target, so both names share a directory, as rename cannot cross file
  // systems.
  fs::path temp = GetTempFilePath(target->string());
  engine::Engine* e = engine::Engine::Current();
  if (!e) return answer(false);
  // The closure owns its paths and bytes, so the worker doesn't depend on the caller's arguments.
  auto op = e->mainThread().RunInBackground(
      [t = *target, temp, bytes = std::move(bytes)]() { return WriteReplace(t, temp, bytes); });
  // The write itself finishes on its worker even at shutdown; only this report is then dropped.
  content_detail::WhenDone(op, [fullPath, callback = std::move(callback)](auto& done) {
    // An empty string from the worker means success; without a value the operation's own error is
    // used.
    std::string error = done.value() ? *done.value() : done.error();
    if (!error.empty()) engine::Log::Error("write file " + fullPath + " exception: " + error);
    if (callback) callback(error.empty());
  });
}

// Runs entirely on the calling thread, and the callback fires before it returns.
void CDNWriter::ReplaceFile(const std::string& fullPath, const std::string& tmpFullPath,
                            std::function<void(bool, const std::string&)> callback) {
  std::string why;
  auto target = Writable(fullPath, &why);
  // Checked only once the target has passed, so why keeps the first refusal.
  auto temp = target ? Writable(tmpFullPath, &why) : std::nullopt;
  // The second branch is reached with both paths valid only if the rename succeeded. A refused
  // path or a failed rename falls through to the shared error report.
  if (target && temp && ::rename(temp->c_str(), target->c_str()) != 0) why = std::strerror(errno);
  else if (target && temp) {
    SyncDir(target->parent_path());
    if (callback) callback(true, "");
    return;
  }
  engine::Log::Error("ReplaceFile file " + fullPath + " exception: " + why);
  if (callback) callback(false, why);
}
