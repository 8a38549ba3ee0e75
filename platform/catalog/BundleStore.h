// Where bundles live on the device: the read-only built-in directory packed with the app and
// the writable cache (downloaded bundles, their partial downloads, the cached remote
// catalogue). A bundle is handed out only after its size and sha256 match the catalogue.
// Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/Catalog.h"

namespace catalog {

class BundleStore {
 public:
  // cacheDir is created on first write. builtinDir may be empty (no built-in content).
  BundleStore(std::filesystem::path builtinDir, std::filesystem::path cacheDir);

  const std::filesystem::path& builtinDir() const { return m_builtin; }
  const std::filesystem::path& cacheDir() const { return m_cache; }
  std::filesystem::path CachePath(const std::string& bundle) const { return m_cache / "bundles" / bundle; }
  std::filesystem::path PartialPath(const std::string& bundle) const { return m_cache / "partial" / (bundle + ".part"); }
  std::filesystem::path MetaPath(const std::string& bundle) const { return m_cache / "partial" / (bundle + ".meta"); }

  // A copy of the bundle whose size and sha256 match `info` (built-in first, then the cache),
  // or nullopt with the reason (missing, wrong size, wrong hash). Hashes a file once per
  // (path, size, mtime) and remembers the answer.
  std::optional<std::filesystem::path> Verified(const BundleInfo& info, std::string* why = nullptr);
  bool IsAvailable(const BundleInfo& info) { return Verified(info).has_value(); }
  // A reader on the first copy (built-in, then the cache) whose size and sha256 match `info`,
  // checked on the bytes the reader serves, or nullopt with the reason. This, not Verified
  // and then a path, is how bundle bytes are read for use: a file replaced between a check
  // and a read is never served.
  std::optional<BundleReader> Open(const BundleInfo& info, std::string* why);
  // Moves a downloaded, verified temporary into the cache (rename over the old copy, then the
  // directory is synced). The old copy stays whenever this fails. Several installs in a row pass
  // syncDir false and call SyncInstalled once after the last: one directory sync instead of one
  // each (tens of milliseconds apiece on a busy disk).
  bool Install(const BundleInfo& info, const std::filesystem::path& verifiedTemp, std::string* error, bool syncDir = true);
  void SyncInstalled();

  // The cached remote catalogue and its hash, if both are there and agree.
  std::optional<std::string> CachedCatalogJson(std::string* hash = nullptr, std::string* why = nullptr) const;
  bool StoreCatalog(std::string_view json, std::string_view hash, std::string* error);
  std::optional<Catalog> BuiltinCatalog(std::string* why) const;

  // root/name resolved physically and checked to stay inside root (the one path rule); names
  // come from catalogues, so a symlink planted in the cache cannot lead a write elsewhere.
  static std::optional<std::filesystem::path> Confine(const std::filesystem::path& root, const std::string& name,
                                                      bool write, std::string* why);

  // Bundle files present in the cache directory (relative names), for inspection tools.
  std::vector<std::string> CachedBundleNames() const;

 private:
  struct Memo {
    FileStamp stamp;
    std::string sha256;
  };
  std::optional<std::string> HashOf(int fd, const std::filesystem::path& path, const FileStamp& stamp, std::string* why);
  std::optional<std::string> Known(const std::filesystem::path& path, const FileStamp& stamp) const;
  // Calls `attempt` on each present, confined copy of the bundle, built-in first, until one
  // returns true; otherwise *why holds the last reason.
  bool FirstCopy(const BundleInfo& info, std::string* why,
                 const std::function<bool(const std::filesystem::path&, std::string* reason)>& attempt);
  std::filesystem::path m_builtin;
  std::filesystem::path m_cache;
  std::map<std::string, Memo> m_memo;  // by path
};

}  // namespace catalog
