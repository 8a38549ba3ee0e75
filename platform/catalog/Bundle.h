// The bundle container (docs/formats.md): a header, an index of named entries, then the entry
// bytes. BundleWriter builds one reproducibly; BundleReader opens a file, checks its sha256 on
// the very bytes it then serves, checks the index and reads single entries.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// One version of a file on disk. A copy renamed into place has another inode; a write in place
// moves the modification and change times (the change time no caller can set back).
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  static FileStamp From(const struct stat& st);
  bool operator==(const FileStamp&) const = default;
};

// What an opened bundle must be before any entry is served: the catalogue's size and sha256.
struct BundleExpect {
  int64_t size = 0;
  std::string sha256;
  // For a bundle read by range: the sha256 already computed for this very file version, if
  // any, so a large bundle is not hashed again each time it is reopened.
  std::function<std::optional<std::string>(const FileStamp&)> knownHash;
};

// Main-thread object in practice, but holds no shared state: reads use pread on one fd, or
// copy from the bytes read at open.
class BundleReader {
 public:
  // With `expect`, the size and sha256 are checked on the bytes this reader serves, so a file
  // replaced or rewritten between a check and a read can never be served unchecked:
  //  - a bundle read whole at open is hashed from that buffer;
  //  - a larger one is hashed through the descriptor its reads then use (a copy renamed over
  //    the path cannot reach it), and every read is refused, naming the bundle, once the
  //    file's size or modification time differ from what was hashed (a write in place).
  // Without `expect` nothing is hashed (tools that inspect a bundle).
  static std::optional<BundleReader> Open(const std::filesystem::path& path, std::string* error,
                                          const BundleExpect* expect = nullptr);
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
  // The file version opened (and, with an expectation, hashed).
  const FileStamp& stamp() const { return m_stamp; }

 private:
  BundleReader() = default;
  // For a reader by range: the file still has the size and modification time it was opened with.
  bool Unchanged(std::string* error) const;
  int m_fd = -1;  // -1 when resident
  FileStamp m_stamp;
  std::vector<std::byte> m_resident;  // the whole file, for a bundle read at open
  std::filesystem::path m_path;
  std::map<std::string, BundleEntry, std::less<>> m_index;
};

}  // namespace catalog
