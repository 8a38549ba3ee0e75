// The two directories under which the host and the scripts keep files, and the rule that
// keeps a name taken from content or scripts inside them.
#pragma once

#include <string>
#include <string_view>

class PathHelper {
 public:
  // The engine's persistent data directory followed by "/". A cached read (the directory is
  // created when the path is set), cheap enough for a script to call per file operation.
  static std::string GetWritablePath();
  // GetWritablePath() + "cdn/".
  static std::string GetCdnPath();

  // True for a plain file name: not empty, not ".", no '/', '\\' or NUL, and no "..".
  // Names from scripts must pass this before they are joined to a directory.
  static bool IsPlainFileName(std::string_view name);
  // True for a relative path whose every component is a plain file name (for CDN paths).
  // Both are checks of a name's form only: before acting on a path, resolve it with
  // engine::ConfinePath, which also sees symlinks (a plain name can still be a link out).
  static bool IsConfinedRelativePath(std::string_view path);
};
