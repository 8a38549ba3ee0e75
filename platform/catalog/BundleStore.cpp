// The device's bundle cache and built-in content.
#include "platform/catalog/BundleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/catalog/SafePath.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"

namespace catalog {

namespace fs = std::filesystem;

namespace {

// A rename is recorded in the directory, not in the file, so the directory needs its own fsync
// before a newly installed name is sure to survive a power loss.
void SyncDir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Strips the end only: "ab12\n" becomes "ab12". StoreCatalog ends the hash file with a newline,
// which would otherwise make the comparison in CachedCatalogJson fail.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// An empty builtinDir means there is no built-in content; FirstCopy and BuiltinCatalog both test
// for it.
BundleStore::BundleStore(fs::path builtinDir, fs::path cacheDir) : m_builtin(std::move(builtinDir)), m_cache(std::move(cacheDir)) {}

// The remembered hash counts only while the whole stamp matches. After a change in inode, size or
// either time the old entry is ignored, and it stays in the map until a new hash overwrites it.
std::optional<std::string> BundleStore::Known(const fs::path& path, const FileStamp& stamp) const {
  auto it = m_memo.find(path.string());
  if (it != m_memo.end() && it->second.stamp == stamp) return it->second.sha256;
  return std::nullopt;
}

// Reads the file only when the memo has no hash for this stamp. A failed read stores nothing, so
// the next call tries again.
std::optional<std::string> BundleStore::HashOf(int fd, const fs::path& path, const FileStamp& stamp, std::string* why) {
  if (auto known = Known(path, stamp)) return known;
  auto hash = Sha256Fd(fd, path, why);
  if (hash) m_memo[path.string()] = Memo{stamp, *hash};
  return hash;
}

// The name is checked as text first, then the joined path is resolved against this single root,
// which is writable only when the caller asked to write.
std::optional<fs::path> BundleStore::Confine(const fs::path& root, const std::string& name, bool write, std::string* why) {
  if (!IsConfinedName(name)) {
    if (why) *why = fmt::format("\"{}\" is not a confined relative name", name);
    return std::nullopt;
  }
  engine::PathRoot roots[] = {{root, write}};
  engine::ConfineOptions options;
  options.access = write ? engine::PathAccess::Write : engine::PathAccess::Read;
  return engine::ConfinePath((root / name).string(), roots, options, why);
}

// Offers the built-in copy, then the cached one, to `attempt` and stops at the first it accepts. A
// rejected copy is not final: a bad built-in file still lets the cached one be used. On failure
// `why` gets the last reason recorded.
bool BundleStore::FirstCopy(const BundleInfo& info, std::string* why,
                            const std::function<bool(const fs::path&, std::string* reason)>& attempt) {
  std::string reason = "not downloaded";
  for (const fs::path& dir : {m_builtin, m_cache / "bundles"}) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) continue;
    std::string err;
    auto confined = Confine(dir, info.name, false, &err);
    if (!confined) {
      reason = err;
      continue;
    }
    struct stat st{};
    // An absent file leaves the reason alone, so if the built-in copy has the wrong size and the
    // cache has none, the caller still hears about the size.
    if (::stat(confined->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    err.clear();
    if (attempt(*confined, &err)) return true;
    reason = err;
  }
  if (why) *why = reason;
  return false;
}

// Gives a path rather than a reader. The size is compared before hashing, so a file of the wrong
// length is turned down without being read.
std::optional<fs::path> BundleStore::Verified(const BundleInfo& info, std::string* why) {
  std::optional<fs::path> found;
  FirstCopy(info, why, [&](const fs::path& p, std::string* reason) {
    // Stamp and hash come from one descriptor, so the remembered hash belongs to the version
    // whose stamp it is filed under, even if another copy is renamed in meanwhile.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *reason = fmt::format("cannot open {}: {}", p.string(), std::strerror(errno));
      return false;
    }
    struct stat st{};
    std::optional<std::string> hash;
    if (::fstat(fd, &st) != 0) {
      *reason = fmt::format("cannot stat {}: {}", p.string(), std::strerror(errno));
    } else if (st.st_size != info.size) {
      *reason = fmt::format("{} is {} bytes, the catalogue says {}", p.string(), st.st_size, info.size);
    } else {
      hash = HashOf(fd, p, FileStamp::From(st), reason);
    }
    ::close(fd);
    if (!hash) return false;
    if (*hash != info.sha256) {
      *reason = fmt::format("{} has sha256 {}, the catalogue says {}", p.string(), *hash, info.sha256);
      return false;
    }
    found = p;
    return true;
  });
  return found;
}

// Leaves the checks to BundleReader, which makes them on the bytes it will serve. The lookup
// passed along lets a large bundle whose stamp is already known skip hashing.
std::optional<BundleReader> BundleStore::Open(const BundleInfo& info, std::string* why) {
  std::optional<BundleReader> reader;
  FirstCopy(info, why, [&](const fs::path& p, std::string* reason) {
    BundleExpect expect{info.size, info.sha256, [&](const FileStamp& stamp) { return Known(p, stamp); }};
    reader = BundleReader::Open(p, reason, &expect);
    if (!reader) return false;
    // The open succeeded against this expectation, so the catalogue's hash is also the file's and
    // can be filed under the reader's stamp.
    m_memo[p.string()] = Memo{reader->stamp(), info.sha256};
    return true;
  });
  return reader;
}

// The caller must have checked the temp file against `info` already: nothing here hashes it, yet
// the memo records info.sha256 for it. It must also be on the cache's file system, since rename
// cannot cross to another.
bool BundleStore::Install(const BundleInfo& info, const fs::path& verifiedTemp, std::string* error, bool syncDir) {
  std::error_code ec;
  fs::create_directories(CachePath(info.name).parent_path(), ec);
  auto confined = Confine(m_cache / "bundles", info.name, true, error);
  if (!confined) return false;
  fs::path target = *confined;
  if (ec) {
    if (error) *error = fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message());
    return false;
  }
  if (::rename(verifiedTemp.c_str(), target.c_str()) != 0) {
    if (error) *error = fmt::format("cannot move {} to {}: {}", verifiedTemp.string(), target.string(), std::strerror(errno));
    return false;
  }
  if (syncDir) SyncDir(target.parent_path());
  struct stat st{};
  // The stamp is taken after the rename because renaming can move the change time, and an earlier
  // stamp would then never match.
  if (::stat(target.c_str(), &st) == 0) m_memo[target.string()] = Memo{FileStamp::From(st), info.sha256};
  return true;
}

void BundleStore::SyncInstalled() { SyncDir(m_cache / "bundles"); }

// Both files must be present and agree. `hash` is set only on success, to the value computed from
// the json.
std::optional<std::string> BundleStore::CachedCatalogJson(std::string* hash, std::string* why) const {
  auto json = engine::ReadFileText(m_cache / "catalog.json", why);
  if (!json) return std::nullopt;
  auto stored = engine::ReadFileText(m_cache / "catalog.hash", why);
  if (!stored) return std::nullopt;
  std::string actual = Sha256Hex(*json);
  if (Trim(*stored) != actual) {
    if (why) *why = fmt::format("{} does not match its hash file", (m_cache / "catalog.json").string());
    return std::nullopt;
  }
  if (hash) *hash = actual;
  return json;
}

// `hash` must be the sha256 of exactly these bytes, written as Sha256Hex writes it, or
// CachedCatalogJson will refuse the pair.
bool BundleStore::StoreCatalog(std::string_view json, std::string_view hash, std::string* error) {
  std::error_code ec;
  fs::create_directories(m_cache, ec);
  // The json goes first: a crash between the two writes leaves a pair that disagrees, which
  // reads as "no cached catalogue" and is fetched again, never as a wrong catalogue.
  return engine::WriteFileAtomic(m_cache / "catalog.json", json, error) &&
         engine::WriteFileAtomic(m_cache / "catalog.hash", std::string(hash) + "\n", error);
}

std::optional<Catalog> BundleStore::BuiltinCatalog(std::string* why) const {
  if (m_builtin.empty()) {
    if (why) *why = "no built-in content";
    return std::nullopt;
  }
  auto json = engine::ReadFileText(m_builtin / "catalog.json", why);
  if (!json) return std::nullopt;
  return Catalog::Parse(*json, why);
}

// Names are relative to the bundles directory with forward slashes, so bundles/a/b is listed as
// "a/b". They are sorted because directory order is unspecified. Contents are not checked, and a
// missing directory gives an empty list.
std::vector<std::string> BundleStore::CachedBundleNames() const {
  std::vector<std::string> out;
  std::error_code ec;
  fs::path root = m_cache / "bundles";
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace catalog
