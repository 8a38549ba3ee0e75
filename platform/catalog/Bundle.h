// The bundle container (docs/formats.md): a header, an index of named entries, then the entry
// bytes. BundleWriter builds one reproducibly; BundleReader opens a file, checks the index
// and reads single entries by range, never the whole bundle.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

struct BundleEntry {
  uint64_t offset = 0;  // from the start of the file
  uint64_t size = 0;
};

// Caps on what a bundle's index may ask a reader to hold.
inline constexpr uint32_t kMaxBundleEntries = 1u << 20;
inline constexpr uint32_t kMaxBundleIndexBytes = 64u << 20;
inline constexpr size_t kMaxEntryNameBytes = 4096;

class BundleWriter {
 public:
  // Replaces an entry of the same name.
  void Add(std::string name, std::vector<std::byte> bytes);
  void Add(std::string name, std::string_view bytes);
  // The whole container; entries sorted by name so equal input gives equal bytes.
  std::vector<std::byte> Finish() const;

 private:
  std::map<std::string, std::vector<std::byte>> m_entries;
};

// Parses header + index from the first bytes of a bundle of `fileSize` bytes. `prefix` must
// hold at least the header; returns nullopt with a reason for anything malformed (bad magic,
// caps, truncated index, entries outside the file, duplicate or unsafe names). When the
// prefix is too short for the index, *needed says how many bytes to supply.
std::optional<std::map<std::string, BundleEntry, std::less<>>> ParseBundleIndex(
    std::span<const std::byte> prefix, uint64_t fileSize, std::string* error, size_t* needed = nullptr);

// Bundles up to this size are read whole when opened and their entries served from memory:
// one read instead of one per entry (a script bundle holds a thousand small files), and the
// descriptor is closed at once. Larger ones are read by range.
inline constexpr uint64_t kMaxResidentBundleBytes = 2u << 20;

// Main-thread object in practice, but holds no shared state: reads use pread on one fd, or
// copy from the bytes read at open.
class BundleReader {
 public:
  static std::optional<BundleReader> Open(const std::filesystem::path& path, std::string* error);
  ~BundleReader();
  BundleReader(BundleReader&& other) noexcept;
  BundleReader& operator=(BundleReader&& other) noexcept;
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;

  bool Contains(std::string_view name) const { return m_index.contains(name); }
  const std::map<std::string, BundleEntry, std::less<>>& entries() const { return m_index; }
  // The entry's bytes, or nullopt (with reason) when absent or the read fails or comes short.
  std::optional<std::vector<std::byte>> Read(std::string_view name, std::string* error) const;
  const std::filesystem::path& path() const { return m_path; }
  bool resident() const { return !m_resident.empty(); }

 private:
  BundleReader() = default;
  int m_fd = -1;  // -1 when resident
  std::vector<std::byte> m_resident;  // the whole file, for a bundle read at open
  std::filesystem::path m_path;
  std::map<std::string, BundleEntry, std::less<>> m_index;
};

}  // namespace catalog
