/*
 * Turns a path as written into the physical path it reaches, then decides whether that lies under
 * an allowed root. ResolvePhysical keeps a queue of names still to walk and the path walked so
 * far; a symlink's target goes back into the queue, so links within links pass through the same
 * loop. ConfinePath resolves the request and each root by that walk, so both are compared in the
 * same form, then applies the innermost root's write permission and the expected kind. Failures
 * return nullopt, with a message if error was passed.
 */
#include "platform/engine/ConfinedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Linux's own limit (MAXSYMLINKS): the same paths fail here as in the kernel.
constexpr int kMaxSymlinkHops = 40;

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// Splits on '/', dropping empty and "." components; ".." stays (it means the physical parent).
void PushComponents(std::string_view path, std::deque<std::string>& out, bool front) {
  // Gathered first and inserted as one block, so the order holds when they go in front: with "c"
  // pending, "a//./b" gives a, b, c.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (front) out.insert(out.begin(), parts.begin(), parts.end());
  else out.insert(out.end(), parts.begin(), parts.end());
}

// "/a/b" gives "/a", while "/a" and "/" both give "/", so ".." cannot climb above the root.
std::string Parent(const std::string& dir) {
  size_t slash = dir.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return dir.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

std::optional<std::string> ReadLink(const std::string& path, std::string* error, std::string_view requested) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      SetError(error, fmt::format("{}: cannot read symlink {}: {}", requested, path, std::strerror(errno)));
      return std::nullopt;
    }
    // readlink cuts a long target silently and adds no NUL. A result that fills the buffer may
    // have been cut, so only a shorter one is accepted: a 256-byte target is read again with room
    // for 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<ResolvedPath> ResolvePhysical(std::string_view requested, const ConfineOptions& options, std::string* error) {
  if (requested.empty()) {
    SetError(error, "empty path");
    return std::nullopt;
  }
  if (requested.find('\0') != std::string_view::npos) {
    // The C library would stop at the NUL and act on a shorter name than the one checked.
    SetError(error, fmt::format("path contains a NUL byte: {}", std::string_view(requested.data(), requested.find('\0'))));
    return std::nullopt;
  }
  std::deque<std::string> pending;
  if (requested.front() != '/') {
    std::error_code ec;
    fs::path base = options.base.empty() ? fs::current_path(ec) : options.base;
    if (ec) {
      SetError(error, fmt::format("{}: cannot read the current directory: {}", requested, ec.message()));
      return std::nullopt;
    }
    if (!base.is_absolute()) base = fs::absolute(base, ec);
    PushComponents(base.string(), pending, false);
  }
  PushComponents(requested, pending, false);
  // A trailing "/" or "/." names a directory: the last entry is then followed like any other.
  const bool trailingSlash = requested.back() == '/' || requested.ends_with("/.") || requested == ".";

  ResolvedPath result;
  // resolved is the physical path so far, and st describes it while haveStat is set. Once missing
  // is set, further names are only appended, as there is nothing on disk to look up.
  std::string resolved = "/";
  bool missing = false;
  bool lastWasLink = false;
  struct stat st{};
  bool haveStat = true;  // "/" always exists
  ::stat("/", &st);
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    lastWasLink = false;
    if (part == "..") {
      if (missing) {
        SetError(error, fmt::format("{}: no such directory: {}", requested, resolved));
        return std::nullopt;
      }
      // resolved holds no links by now, so cutting its last name gives the physical parent. st has
      // to be read again to describe that directory.
      resolved = Parent(resolved);
      haveStat = ::lstat(resolved.c_str(), &st) == 0;
      continue;
    }
    if (missing) {
      resolved = Join(resolved, part);
      continue;
    }
    if (haveStat && !S_ISDIR(st.st_mode)) {
      SetError(error, fmt::format("{}: not a directory: {}", requested, resolved));
      return std::nullopt;
    }
    std::string next = Join(resolved, part);
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        SetError(error, fmt::format("{}: {}: {}", requested, next, std::strerror(errno)));
        return std::nullopt;
      }
      // A dangling link that was followed ends here with the path of its missing target, so the
      // root check sees where a write would land.
      missing = true;
      haveStat = false;
      resolved = std::move(next);
      continue;
    }
    haveStat = true;
    const bool isLast = pending.empty() && !trailingSlash;
    if (S_ISLNK(st.st_mode) && (!isLast || options.followFinal)) {
      // Counted over the whole walk, so links that point at each other fail at the 41st hop
      // instead of looping forever.
      if (++hops > kMaxSymlinkHops) {
        SetError(error, fmt::format("{}: too many levels of symbolic links", requested));
        return std::nullopt;
      }
      std::optional<std::string> target = ReadLink(next, error, requested);
      if (!target) return std::nullopt;
      if (target->empty()) {
        SetError(error, fmt::format("{}: empty symlink {}", requested, next));
        return std::nullopt;
      }
      if (target->front() == '/') {
        resolved.assign(1, '/');  // (not = "/": GCC 12 warns falsely, -Wrestrict)
        ::stat("/", &st);
      } else {
        // Relative to the link's directory: resolved is still that directory; restore its stat.
        ::stat(resolved.c_str(), &st);
      }
      // The target's names go ahead of the rest: for /a/link/f with link pointing to ../b, the
      // queue becomes .., b, f and the result is /b/f.
      PushComponents(*target, pending, true);
      continue;
    }
    lastWasLink = S_ISLNK(st.st_mode);
    resolved = std::move(next);
  }
  result.path = resolved;
  result.exists = !missing;
  if (result.exists) {
    result.isSymlink = lastWasLink;
    // For a link that was not followed, isDirectory stays false even if it points at a directory,
    // while isRegularFile tells of its target.
    if (lastWasLink) {
      struct stat target{};
      result.isRegularFile = ::stat(resolved.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    } else {
      result.isDirectory = S_ISDIR(st.st_mode);
      result.isRegularFile = S_ISREG(st.st_mode);
    }
  }
  if (trailingSlash && result.exists && !result.isDirectory) {
    SetError(error, fmt::format("{}: not a directory", requested));
    return std::nullopt;
  }
  return result;
}

bool IsWithinDirectory(const fs::path& resolved, const fs::path& dir) {
  const std::string& p = resolved.native();
  std::string d = dir.native();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (p.size() < d.size() || p.compare(0, d.size(), d) != 0) return false;
  // A matching prefix is not enough: /data/app is a prefix of /data/apple, but the next character
  // is not '/'. The directory "/" needs its own case, because there the character after the prefix
  // already belongs to a name.
  return p.size() == d.size() || d == "/" || p[d.size()] == '/';
}

std::optional<fs::path> ConfinePath(std::string_view requested, std::span<const PathRoot> roots,
                                    const ConfineOptions& options, std::string* error) {
  std::optional<ResolvedPath> target = ResolvePhysical(requested, options, error);
  if (!target) return std::nullopt;

  const PathRoot* best = nullptr;
  std::string bestDir;
  for (const PathRoot& root : roots) {
    if (root.dir.empty()) continue;
    ConfineOptions rootOptions;
    rootOptions.target = PathTarget::Directory;
    // The remaining options keep their defaults, so a root that is a link is followed, and a
    // relative root is taken from the current directory, not from options.base.
    std::optional<ResolvedPath> dir = ResolvePhysical(root.dir.string(), rootOptions);
    if (!dir || !dir->exists || !dir->isDirectory) continue;  // a root that is not there holds nothing
    if (!IsWithinDirectory(target->path, dir->path)) continue;
    // Each root that gets here is a prefix of the same target, so the longest is the innermost. Of
    // equal ones the first listed stays.
    if (best == nullptr || dir->path.native().size() > bestDir.size()) {
      best = &root;
      bestDir = dir->path.native();
    }
  }
  if (best == nullptr) {
    SetError(error, fmt::format("{} is outside the allowed directories", requested));
    return std::nullopt;
  }
  const bool isRoot = target->path.native() == bestDir;
  if (options.access == PathAccess::Write && !best->writable) {
    SetError(error, fmt::format("{} is in a read-only directory", requested));
    return std::nullopt;
  }
  // Creating, replacing or removing the root's own entry would change its parent directory, which
  // need not be an allowed one.
  if (options.access == PathAccess::Write && isRoot) {
    SetError(error, fmt::format("{} is an allowed directory itself, not an entry in it", requested));
    return std::nullopt;
  }
  if (target->exists) {
    switch (options.target) {
      case PathTarget::File:
        if (target->isDirectory) {
          SetError(error, fmt::format("{} is a directory", requested));
          return std::nullopt;
        }
        // A link that was not followed passes whatever it points at, so a dangling link can still
        // be removed.
        if (!target->isRegularFile && !target->isSymlink) {
          SetError(error, fmt::format("{} is not a regular file", requested));
          return std::nullopt;
        }
        break;
      case PathTarget::Directory:
        if (!target->isDirectory) {
          SetError(error, fmt::format("{} is not a directory", requested));
          return std::nullopt;
        }
        break;
      case PathTarget::Any:
        break;
    }
  }
  return target->path;
}

}  // namespace engine
