#include "boot/core/PathHelper.h"

#include "platform/engine/Application.h"

std::string PathHelper::GetWritablePath() {
  std::string path = engine::Application::PersistentDataPath().string();
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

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
