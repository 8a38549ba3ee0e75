/*
 * Ties a request to a file by filling in its hooks, and flattens block lists into byte vectors.
 * For a download the begin hook opens a temporary file, the write hook appends blocks and the
 * finish hook moves the result into place; an upload opens, reads and closes its file in the same
 * hooks' order. The hooks of one request share their file state through a captured shared_ptr.
 * Paths are first checked against roots kept under a mutex.
 */
#include "net/NetLibExtend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "boot/core/PathHelper.h"
#include "platform/engine/Log.h"

namespace net {

using NetLib::BufferBlock;
using NetLib::HttpRequestCtx;
using NetLib::HttpResponseCtx;

namespace {
std::mutex g_rootsMutex;
std::vector<engine::PathRoot> g_roots;
std::filesystem::path g_base;
// Tells roots that were never set from roots set to an empty list; only the former get the
// default.
bool g_rootsSet = false;

std::runtime_error SysError(const std::string& what, const std::filesystem::path& p) {
  return std::runtime_error(what + " " + p.string() + ": " + std::strerror(errno));
}

// One download's file, shared by its hooks; each attempt (retries included) starts a new
// temporary file.
struct DownloadFile {
  std::filesystem::path target;
  std::filesystem::path temp;
  int fd = -1;

  void Open() {
    // A retry begins again, so what the last attempt wrote is dropped first.
    Discard();
    // The file sits beside its target so that the rename stays in one directory: map.bin gives
    // .map.bin.part-XXXXXX, and mkstemp replaces the X characters in the writable copy.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd = ::mkstemp(buf.data());
    if (fd < 0) throw SysError("cannot create a temporary file beside", target);
    temp = buf.data();
  }
  void Write(const BufferBlock& block) {
    if (fd < 0) throw std::runtime_error("download file " + target.string() + " is not open");
    const uint8_t* p = block.Data().data();
    size_t left = static_cast<size_t>(block.Bytes);
    while (left > 0) {
      // A write may take less than asked: if 10 of 16 bytes go out, the loop goes on with the last
      // 6.
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw SysError("cannot write", temp);
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void Commit() {
    if (fd < 0) return;
    // Flushed before the rename, so the target name does not come to stand for unwritten data.
    // After a throw here fd and temp stay set for Discard to clear up.
    if (::fsync(fd) != 0) throw SysError("cannot flush", temp);
    ::close(fd);
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      // Built before unlink, which may overwrite errno.
      const auto error = SysError("cannot move the download into", target);
      ::unlink(temp.c_str());
      temp.clear();
      throw error;
    }
    temp.clear();
  }
  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
  }
  ~DownloadFile() { Discard(); }
};

struct UploadFile {
  std::filesystem::path path;
  int fd = -1;
  int64_t count = 0;
  ~UploadFile() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

void NetLibExtend::SetFileRoots(std::vector<engine::PathRoot> roots, std::filesystem::path base) {
  std::lock_guard lock(g_rootsMutex);
  g_roots = std::move(roots);
  g_base = std::move(base);
  g_rootsSet = true;
}

std::optional<std::filesystem::path> NetLibExtend::Confine(std::string_view path, engine::PathAccess access,
                                                           std::string* error) {
  std::vector<engine::PathRoot> roots;
  std::filesystem::path base;
  {
    std::lock_guard lock(g_rootsMutex);
    // On first use without SetFileRoots, the writable path becomes both the base and the only
    // root.
    if (!g_rootsSet) {
      g_base = PathHelper::GetWritablePath();
      g_roots = {{g_base, true}};
      g_rootsSet = true;
    }
    // Copied so that the lock is not held while the path is checked.
    roots = g_roots;
    base = g_base;
  }
  engine::ConfineOptions options;
  options.access = access;
  options.target = engine::PathTarget::File;
  options.base = base;
  return engine::ConfinePath(path, roots, options, error);
}

void NetLibExtend::SetCallback(HttpRequestCtx& reqCtx, std::shared_ptr<ResponseCallback> callback) {
  reqCtx.UserCtx = std::shared_ptr<void>(std::move(callback));
}

void NetLibExtend::SetCallback(HttpRequestCtx& reqCtx, std::function<bool(HttpResponseCtx&)> fn) {
  SetCallback(reqCtx, std::static_pointer_cast<ResponseCallback>(std::make_shared<FunctionCallback>(std::move(fn))));
}

// Opens nothing yet, and a refused path leaves the hooks as they were. Both file setters assign
// the begin and finish hooks, so a later call replaces those of an earlier one.
bool NetLibExtend::SetDownloadFile(HttpRequestCtx& reqCtx, std::string_view filePath, std::string* error) {
  std::string why;
  auto target = Confine(filePath, engine::PathAccess::Write, &why);
  if (!target) {
    engine::Log::Errorf("SetDownloadFile: {}", why);
    if (error) *error = why;
    return false;
  }
  auto file = std::make_shared<DownloadFile>();
  file->target = *target;
  reqCtx.BeginCallback = [file](HttpRequestCtx&) { file->Open(); };
  reqCtx.WriteCallback = [file](std::unique_ptr<BufferBlock> block) {
    // The null block at the end is ignored; the finish hook decides what becomes of the file.
    if (block) file->Write(*block);
  };
  reqCtx.FinishCallback = [file](HttpResponseCtx& resp) {
    // Any other result, Not2xx included, drops the temporary file, so an error page does not
    // replace the target.
    if (resp.Rcode == NetLib::ResultCode::Succeeded) file->Commit();
    else file->Discard();
  };
  return true;
}

bool NetLibExtend::SetUploadFile(HttpRequestCtx& reqCtx, std::string_view filePath, std::string* error) {
  std::string why;
  auto path = Confine(filePath, engine::PathAccess::Read, &why);
  if (!path) {
    engine::Log::Errorf("SetUploadFile: {}", why);
    if (error) *error = why;
    return false;
  }
  auto file = std::make_shared<UploadFile>();
  file->path = *path;
  reqCtx.BeginCallback = [file](HttpRequestCtx&) {
    // A retry opens the file anew and so reads from its start.
    if (file->fd >= 0) ::close(file->fd);
    file->count = 0;
    file->fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) throw SysError("cannot open", file->path);
  };
  reqCtx.ReadCallback = [file]() -> std::unique_ptr<BufferBlock> {
    if (file->fd < 0) throw std::runtime_error("upload file " + file->path.string() + " is not open");
    auto block = std::make_unique<BufferBlock>(BufferBlock::kUploadSize);
    ssize_t n;
    do {
      n = ::read(file->fd, block->Data().data(), static_cast<size_t>(BufferBlock::kUploadSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw SysError("cannot read", file->path);
    // End of file ends the body; a short read just makes a shorter block.
    if (n == 0) return nullptr;
    block->Bytes = static_cast<int32_t>(n);
    file->count += n;
    return block;
  };
  reqCtx.FinishCallback = [file](HttpResponseCtx&) {
    if (file->fd >= 0) ::close(file->fd);
    file->fd = -1;
    file->count = 0;
  };
  return true;
}

std::vector<uint8_t> NetLibExtend::GetData(const BufferBlock* list, int64_t length) {
  std::vector<uint8_t> out;
  if (length <= 0) return out;
  // With length 10 and two blocks of 8 bytes this takes 8 and then 2. A list that runs out early
  // gives fewer bytes, and a negative Bytes counts as 0.
  for (const BufferBlock* b = list; b && static_cast<int64_t>(out.size()) < length; b = b->Next) {
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(b->Bytes, 0)), static_cast<size_t>(length) - out.size());
    out.insert(out.end(), b->Data().begin(), b->Data().begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

std::vector<uint8_t> NetLibExtend::GetBody(const HttpRequestCtx& reqCtx) {
  return GetData(reqCtx.Bodys.Head(), reqCtx.ContentLength);
}

std::vector<uint8_t> NetLibExtend::GetBody(const HttpResponseCtx& respCtx) {
  return GetData(respCtx.Bodys.Head(), respCtx.ContentLength);
}

}  // namespace net
