// What the file tools (crypt, dict, db) say about a path that is not the file they need, so a
// directory, FIFO or device is never reported as missing and never replaced by a regular file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace gorse::cli {

inline const char* KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

// Empty when `path` is a regular file (links followed); otherwise why it cannot be read as one.
inline std::string WhyNotAFile(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "no such file";
  if (S_ISREG(st.st_mode)) return {};
  return std::string("is ") + KindOf(st) + ", not a regular file";
}

// Empty when `path` may be replaced by a new regular file: absent, or a regular file that is
// not a symbolic link (replacing the link would leave the file it names unchanged).
inline std::string WhyNotReplaceable(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return "is a symbolic link; give the file it points to";
  return std::string("is ") + KindOf(st) + ", not a regular file; refusing to replace it";
}

}  // namespace gorse::cli
