// Writes a content directory: bundle files, catalog.json and catalog.hash, as docs/formats.md
// describes. Used by the content builder (`gorse pack`) and by tests. Reproducible: the same
// assets give byte-identical files.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/Catalog.h"

namespace catalog {

class ContentWriter {
 public:
  // entry.bundle names the bundle the bytes go into (created on first use).
  void AddAsset(AssetEntry entry, std::string_view bytes);
  void AddDependency(const std::string& bundle, const std::string& dependsOn);
  // Writes every bundle and the catalogue into dir (atomically, file by file). The catalogue
  // written is returned in `written`.
  bool Write(const std::filesystem::path& dir, const std::string& version, std::string* error, Catalog* written = nullptr) const;

 private:
  std::map<std::string, BundleWriter> m_bundles;
  std::map<std::string, std::set<std::string>> m_deps;
  std::vector<AssetEntry> m_assets;
};

}  // namespace catalog
