// Writes bundles and the catalogue of a content directory.
#include "platform/catalog/ContentWriter.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/catalog/SafePath.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/Files.h"

namespace catalog {

// Gathers assets and bundle dependencies in memory, then writes them out as bundle files plus a
// catalogue. Write is const and builds a fresh catalogue on each call, so the collected content
// can be written again.
void ContentWriter::AddAsset(AssetEntry entry, std::string_view bytes) {
  m_bundles[entry.bundle].Add(entry.key, bytes);
  m_assets.push_back(std::move(entry));
}

void ContentWriter::AddDependency(const std::string& bundle, const std::string& dependsOn) {
  // Indexing creates a missing entry, so a bundle named only in a dependency still gets a file and
  // a catalogue record.
  m_bundles[bundle];
  m_bundles[dependsOn];
  m_deps[bundle].insert(dependsOn);
}

bool ContentWriter::Write(const std::filesystem::path& dir, const std::string& version, std::string* error,
                          Catalog* written) const {
  Catalog c;
  c.SetVersion(version);
  for (const auto& [name, writer] : m_bundles) {
    if (!IsConfinedName(name)) {
      if (error) *error = fmt::format("bundle name \"{}\" is not a confined relative path", name);
      return false;
    }
    auto bytes = writer.Finish();
    std::filesystem::path path = dir / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!engine::WriteFileAtomic(path, bytes, error)) return false;
    // Size and hash come from the same buffer that was just written.
    BundleInfo info{name, static_cast<int64_t>(bytes.size()), Sha256Hex(bytes), {}, false};
    // The set yields sorted, unique names, which keeps the output reproducible.
    if (auto it = m_deps.find(name); it != m_deps.end()) info.deps.assign(it->second.begin(), it->second.end());
    c.AddBundle(std::move(info));
  }
  for (const auto& a : m_assets) c.AddAsset(a);
  // Round-trip through the parser: what we publish must be what a device accepts.
  std::string json = c.Serialize();
  std::string why;
  if (!Catalog::Parse(json, &why)) {
    if (error) *error = "catalogue would not parse: " + why;
    return false;
  }
  // Comes after the bundles, so a failed bundle write leaves catalog.json untouched. The hash
  // excludes its trailing newline.
  if (!engine::WriteFileAtomic(dir / "catalog.json", json, error) ||
      !engine::WriteFileAtomic(dir / "catalog.hash", Sha256Hex(json) + "\n", error))
    return false;
  if (written) *written = std::move(c);
  return true;
}

}  // namespace catalog
