// The one rule for paths that come from content, scripts or users: resolve them physically
// (every symlink followed, loops refused), check the result lies in an allowed root, and hand
// back the resolved path, so the caller acts on exactly what was checked.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// A directory files may be reached in; writes need a writable root. When roots nest, the
// innermost one containing a path decides (a read-only content tree inside a writable one
// stays read-only).
struct PathRoot {
  std::filesystem::path dir;
  bool writable = false;
};

enum class PathAccess { Read, Write };
enum class PathTarget { File, Directory, Any };

struct ConfineOptions {
  PathAccess access = PathAccess::Read;
  // What the caller expects there. An existing entry of another kind is refused (a directory
  // where a file is expected, a FIFO or a device). A missing entry passes: a write creates it,
  // a read fails on its own with the system's "no such file".
  PathTarget target = PathTarget::File;
  // False for operations on the directory entry itself (remove, rename): the last component is
  // not followed when it is a symlink, so removing a link removes the link, never its target.
  bool followFinal = true;
  // Relative paths are taken from here; empty means the current directory.
  std::filesystem::path base;
};

struct ResolvedPath {
  std::filesystem::path path;  // absolute, no ".", "..", or symlinks (but the last, when not followed)
  bool exists = false;
  bool isDirectory = false;
  bool isRegularFile = false;
  bool isSymlink = false;  // only when the last component was not followed
};

// Physical resolution, like realpath(3), except that missing trailing components are allowed
// (a file about to be created). Refuses an empty path, a NUL byte, a symlink loop (more than 40
// hops), a non-directory in the middle, and ".." after a missing component.
std::optional<ResolvedPath> ResolvePhysical(std::string_view requested, const ConfineOptions& options,
                                            std::string* error = nullptr);

// Resolves, then checks the result against roots and options. On success the returned path is
// the one to act on. Errors name the requested path and say why ("... is outside the allowed
// directories", "... is in a read-only directory", "... is a directory", ...).
std::optional<std::filesystem::path> ConfinePath(std::string_view requested, std::span<const PathRoot> roots,
                                                 const ConfineOptions& options, std::string* error = nullptr);

// True when resolved (already physical) is dir or below it (dir physical too).
bool IsWithinDirectory(const std::filesystem::path& resolved, const std::filesystem::path& dir);

}  // namespace engine
