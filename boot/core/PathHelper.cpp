#include "boot/core/PathHelper.h"

#include <cstdint>

#include "platform/engine/Application.h"

namespace {

// Each thread keeps the path it last read and refreshes it only when the engine's path moves:
// a read is one atomic load and a string copy, no lock and no file system call.
struct WritablePathCache {
  uint64_t version = 0;
  std::string path;
};

const std::string& CachedWritablePath() {
  thread_local WritablePathCache cache;
  uint64_t version = engine::Application::PersistentDataPathVersion();
  if (cache.version != version) {
    cache.path = engine::Application::PersistentDataPath().string();
    if (cache.path.empty() || cache.path.back() != '/') cache.path.push_back('/');
    // A change racing with this read is seen by the next one (the version moves after the path).
    cache.version = version;
  }
  return cache.path;
}

}  // namespace

std::string PathHelper::GetWritablePath() { return CachedWritablePath(); }

std::string PathHelper::GetCdnPath() { return GetWritablePath() + "cdn/"; }

bool PathHelper::IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  // Any "..", not only a whole component: conservative, and no legitimate name needs it.
  return name.find("..") == std::string_view::npos;
}

bool PathHelper::IsConfinedRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!IsPlainFileName(part)) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}
