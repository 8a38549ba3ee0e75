// The content catalogue: keys, GUID references, labels and types of assets, and the bundles
// that hold them (dependencies, sizes, sha256). Parsed from and written to the JSON form of
// docs/formats.md; a built-in and a remote catalogue merge into one view.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

enum class AssetType { Text, Data, Prefab, Scene, Sprite, Texture, Audio, Font, Material };

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);

struct BundleInfo {
  std::string name;       // confined relative path; the file name in the cache and on the server
  int64_t size = 0;       // bytes
  std::string sha256;     // 64 lower-case hex
  std::vector<std::string> deps;  // bundles that must be present with this one
  bool builtin = false;   // set when merged from the built-in catalogue
};

struct AssetEntry {
  std::string key;        // "Assets/..."
  std::string guid;       // 32 lower-case hex, the asset reference
  AssetType type = AssetType::Data;
  std::string bundle;     // name of the bundle that holds the bytes (entry name = key)
  std::vector<std::string> labels;
};

// A parsed catalogue. Lookups are by key, by guid and by label.
class Catalog {
 public:
  static constexpr int kFormat = 1;
  static constexpr size_t kMaxBytes = 64u << 20;

  // Parses and validates the whole document; on failure returns nullopt and a reason naming
  // the offending entry (error is always set then).
  static std::optional<Catalog> Parse(std::string_view json, std::string* error);
  // Canonical JSON: bundles and assets sorted by name/key, labels and deps sorted: the same
  // catalogue always gives the same bytes.
  std::string Serialize() const;

  // Adds or replaces (by name / key); no validation beyond the parser's, used by builders.
  void AddBundle(BundleInfo bundle);
  void AddAsset(AssetEntry asset);
  void SetVersion(std::string version) { m_version = std::move(version); }

  // Entries of `over` replace ours with the same bundle name or key; everything else stays.
  // Used to lay the remote catalogue over the built-in one.
  void MergeFrom(const Catalog& over);

  const std::string& version() const { return m_version; }
  const std::map<std::string, BundleInfo, std::less<>>& bundles() const { return m_bundles; }
  const std::map<std::string, AssetEntry, std::less<>>& assets() const { return m_assets; }

  const AssetEntry* FindByKey(std::string_view key) const;
  const AssetEntry* FindByGuid(std::string_view guid) const;
  const BundleInfo* FindBundle(std::string_view name) const;
  // Keys of assets carrying any of the labels, sorted.
  std::vector<std::string> KeysWithAnyLabel(std::span<const std::string> labels) const;
  // The bundles of the given assets with all their dependencies, sorted by name.
  std::set<std::string> BundleClosure(std::span<const std::string> keys) const;
  std::set<std::string> DependencyClosure(std::string_view bundle) const;

 private:
  void Reindex();
  std::string m_version;
  std::map<std::string, BundleInfo, std::less<>> m_bundles;
  std::map<std::string, AssetEntry, std::less<>> m_assets;
  std::map<std::string, std::string, std::less<>> m_byGuid;  // guid -> key
};

// True for 32 lower-case hex characters.
bool IsGuid(std::string_view text);

}  // namespace catalog
