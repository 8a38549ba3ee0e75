// The bundle container: writer, index parser and ranged reader.
#include "platform/catalog/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/catalog/SafePath.h"
#include "platform/catalog/Sha256.h"

namespace catalog {

namespace {

// Writes and reads a container made of a fixed header, an index of names with offsets and sizes,
// and the entries' bytes. BundleWriter lays it out, and ParseBundleIndex checks the index against
// the file size before BundleReader relies on it. Open chooses between two modes by size: a
// smaller bundle is held in memory and its descriptor closed, while others stay open and Read
// fetches ranges from disk. In the second mode the stamp taken at open is compared again after the
// index and after an entry is read, so a file rewritten meanwhile is reported.
constexpr char kMagic[4] = {'G', 'B', 'N', 'D'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 16;  // magic, version, entry count, index bytes

// Lowest byte first whatever the host's byte order: 0x0102 is stored as 02 01. GetLE reads the
// same order back.
void PutU16(std::vector<std::byte>& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}
void PutU32(std::vector<std::byte>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}
void PutU64(std::vector<std::byte>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}
// Does no bounds check: the caller makes sure that at + n lies within `in`, and n is at most 8.
uint64_t GetLE(std::span<const std::byte> in, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  return v;
}

// Fills all n bytes or fails. pread may return fewer than asked, so the loop goes on from `done`;
// a signal just repeats the call.
bool PRead(int fd, std::byte* into, size_t n, uint64_t offset, std::string* error, const std::filesystem::path& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (error) *error = fmt::format("cannot read {}: {}", path.string(), std::strerror(errno));
      return false;
    }
    // Zero means end of file before n bytes were there, so the file is shorter than its caller
    // believed.
    if (r == 0) {
      if (error) *error = fmt::format("{} is truncated", path.string());
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// Hashes `size` bytes from the start of the descriptor in blocks, by pread so the offset its
// later reads use is untouched.
std::optional<std::string> HashFd(int fd, uint64_t size, std::string* error, const std::filesystem::path& path) {
  Sha256 h;
  // At most 256 KiB are held at a time: a 600 KiB file is hashed as 256, 256 and 88. A size of 0
  // skips the loop and gives the hash of no bytes.
  std::vector<std::byte> block(std::min<uint64_t>(size, 256 * 1024));
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    if (!PRead(fd, block.data(), n, at, error, path)) return std::nullopt;
    h.Update(std::span(block.data(), n));
    at += n;
  }
  return h.FinishHex();
}

// Device, inode and change time are left out: Unchanged compares two stamps of the same
// descriptor, and the change time also moves on a mere chmod or rename.
bool SameVersion(const FileStamp& a, const FileStamp& b) { return a.size == b.size && a.mtimeNs == b.mtimeNs; }

}  // namespace

FileStamp FileStamp::From(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                   int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Adding a name again replaces its earlier bytes.
void BundleWriter::Add(std::string name, std::vector<std::byte> bytes) { m_entries[std::move(name)] = std::move(bytes); }

void BundleWriter::Add(std::string name, std::string_view bytes) {
  auto* p = reinterpret_cast<const std::byte*>(bytes.data());
  Add(std::move(name), std::vector<std::byte>(p, p + bytes.size()));
}

// Offsets count from the start of the file, so the index size must be known before the first one
// is written. One entry "a" of 3 bytes has an index of 2 + 1 + 16 = 19 bytes, its data starts at
// 16 + 19 = 35, and the bundle is 38 bytes long.
std::vector<std::byte> BundleWriter::Finish() const {
  std::vector<std::byte> index;
  uint64_t indexBytes = 0;
  for (const auto& [name, bytes] : m_entries) indexBytes += 2 + name.size() + 16;
  uint64_t offset = kHeaderBytes + indexBytes;
  for (const auto& [name, bytes] : m_entries) {
    PutU16(index, static_cast<uint16_t>(name.size()));
    for (char c : name) index.push_back(static_cast<std::byte>(c));
    PutU64(index, offset);
    PutU64(index, bytes.size());
    offset += bytes.size();
  }
  std::vector<std::byte> out;
  out.reserve(offset);
  for (char c : kMagic) out.push_back(static_cast<std::byte>(c));
  PutU32(out, kVersion);
  PutU32(out, static_cast<uint32_t>(m_entries.size()));
  PutU32(out, static_cast<uint32_t>(indexBytes));
  out.insert(out.end(), index.begin(), index.end());
  // Walks the entries in the same order as the index loop; the offsets written there depend on it.
  for (const auto& [name, bytes] : m_entries) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Accepts a prefix of the file, which must reach to the end of the index. On failure a nonzero
// `needed` says that a longer prefix could succeed; zero means the bundle itself is bad.
std::optional<std::map<std::string, BundleEntry, std::less<>>> ParseBundleIndex(std::span<const std::byte> prefix,
                                                                                uint64_t fileSize, std::string* error,
                                                                                size_t* needed) {
  std::string scratch;
  if (!error) error = &scratch;
  if (needed) *needed = 0;
  if (prefix.size() < kHeaderBytes || fileSize < kHeaderBytes) {
    *error = "bundle is shorter than its header";
    if (needed && fileSize >= kHeaderBytes) *needed = kHeaderBytes;
    return std::nullopt;
  }
  if (std::memcmp(prefix.data(), kMagic, 4) != 0) {
    *error = "not a bundle (bad magic)";
    return std::nullopt;
  }
  if (GetLE(prefix, 4, 4) != kVersion) {
    *error = fmt::format("bundle container version {} is not supported", GetLE(prefix, 4, 4));
    return std::nullopt;
  }
  uint64_t count = GetLE(prefix, 8, 4);
  uint64_t indexBytes = GetLE(prefix, 12, 4);
  if (count > kMaxBundleEntries || indexBytes > kMaxBundleIndexBytes) {
    *error = fmt::format("bundle index too large ({} entries, {} bytes)", count, indexBytes);
    return std::nullopt;
  }
  // Tested before the prefix length, so `needed` does not ask for more bytes than the file has.
  if (kHeaderBytes + indexBytes > fileSize) {
    *error = "bundle is truncated inside its index";
    return std::nullopt;
  }
  if (prefix.size() < kHeaderBytes + indexBytes) {
    *error = "bundle index not supplied whole";
    if (needed) *needed = kHeaderBytes + indexBytes;
    return std::nullopt;
  }
  const uint64_t dataStart = kHeaderBytes + indexBytes;
  std::map<std::string, BundleEntry, std::less<>> index;
  size_t at = kHeaderBytes;
  const size_t end = kHeaderBytes + indexBytes;
  for (uint64_t i = 0; i < count; ++i) {
    // `at` does not pass `end`, because each step below is checked first; the unsigned subtraction
    // therefore cannot wrap.
    if (end - at < 2) {
      *error = fmt::format("bundle index entry {} is cut short", i);
      return std::nullopt;
    }
    size_t nameLen = GetLE(prefix, at, 2);
    at += 2;
    // The 16 covers the offset and size that follow the name, so both reads below stay inside the
    // index.
    if (nameLen == 0 || nameLen > kMaxEntryNameBytes || end - at < nameLen + 16) {
      *error = fmt::format("bundle index entry {} is cut short or has a bad name length", i);
      return std::nullopt;
    }
    std::string name(reinterpret_cast<const char*>(prefix.data() + at), nameLen);
    at += nameLen;
    BundleEntry e{GetLE(prefix, at, 8), GetLE(prefix, at + 8, 8)};
    at += 16;
    if (!IsConfinedName(name)) {
      *error = fmt::format("bundle entry name \"{}\" is not a confined path", name);
      return std::nullopt;
    }
    // The size is compared with what remains after the offset rather than added to it, as a huge
    // size could wrap the sum. With a 100-byte file and offset 90, a size of 10 passes and 11
    // fails.
    if (e.offset < dataStart || e.offset > fileSize || e.size > fileSize - e.offset) {
      *error = fmt::format("bundle entry \"{}\" lies outside the file", name);
      return std::nullopt;
    }
    if (!index.emplace(std::move(name), e).second) {
      *error = "bundle index names an entry twice";
      return std::nullopt;
    }
  }
  // The entries must use up the announced index size exactly; otherwise count and size contradict
  // each other.
  if (at != end) {
    *error = "bundle index has trailing bytes";
    return std::nullopt;
  }
  return index;
}

// Early returns leave the descriptor to the destructor of `r`. The expected size is compared
// before any hashing, which spares reading a file that cannot match.
std::optional<BundleReader> BundleReader::Open(const std::filesystem::path& path, std::string* error,
                                               const BundleExpect* expect) {
  std::string scratch;
  if (!error) error = &scratch;
  BundleReader r;
  r.m_path = path;
  r.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.m_fd < 0) {
    *error = fmt::format("cannot open bundle {}: {}", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  struct stat st{};
  // Asks the open descriptor, not the path, so the stamp belongs to the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(r.m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = fmt::format("bundle {} is not a regular file", path.string());
    return std::nullopt;
  }
  r.m_stamp = FileStamp::From(st);
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  if (expect && r.m_stamp.size != expect->size) {
    *error = fmt::format("{} is {} bytes, the catalogue says {}", path.string(), r.m_stamp.size, expect->size);
    return std::nullopt;
  }
  auto checkHash = [&](const std::string& actual) {
    if (actual == expect->sha256) return true;
    *error = fmt::format("{} has sha256 {}, the catalogue says {}", path.string(), actual, expect->sha256);
    return false;
  };
  if (fileSize > kHeaderBytes && fileSize <= kMaxResidentBundleBytes) {
    r.m_resident.resize(fileSize);
    if (!PRead(r.m_fd, r.m_resident.data(), r.m_resident.size(), 0, error, path)) return std::nullopt;
    // Hash, index and later reads all use this one buffer, so a change on disk after the read does
    // not matter and the descriptor can go.
    if (expect && !checkHash(Sha256Hex(r.m_resident))) return std::nullopt;
    auto index = ParseBundleIndex(r.m_resident, fileSize, error);
    if (!index) {
      *error = fmt::format("bundle {}: {}", path.string(), *error);
      return std::nullopt;
    }
    r.m_index = std::move(*index);
    ::close(std::exchange(r.m_fd, -1));
    return r;
  }
  if (expect) {
    // A hash the caller already knows for this stamp spares reading the whole file; without one it
    // is computed here.
    std::optional<std::string> hash = expect->knownHash ? expect->knownHash(r.m_stamp) : std::nullopt;
    if (!hash) hash = HashFd(r.m_fd, fileSize, error, path);
    if (!hash || !checkHash(*hash)) return std::nullopt;
  }
  std::vector<std::byte> head(std::min<uint64_t>(fileSize, kHeaderBytes));
  if (!PRead(r.m_fd, head.data(), head.size(), 0, error, path)) return std::nullopt;
  size_t needed = 0;
  auto index = ParseBundleIndex(head, fileSize, error, &needed);
  // The first pass sees just the header, which tells how long the index is; the second reads
  // header and index together. With an index of 19 bytes, `needed` is 35.
  if (!index && needed > head.size()) {
    head.resize(needed);
    if (!PRead(r.m_fd, head.data(), head.size(), 0, error, path)) return std::nullopt;
    index = ParseBundleIndex(head, fileSize, error, &needed);
  }
  if (!index) {
    *error = fmt::format("bundle {}: {}", path.string(), *error);
    return std::nullopt;
  }
  // A write in place while it was hashed or its index read: what was checked is not the file.
  if (!r.Unchanged(error)) return std::nullopt;
  r.m_index = std::move(*index);
  return r;
}

// Needs the open descriptor, so it does not suit a resident reader, whose m_fd is -1; Read returns
// before reaching it in that case.
bool BundleReader::Unchanged(std::string* error) const {
  struct stat st{};
  if (::fstat(m_fd, &st) != 0) {
    if (error) *error = fmt::format("cannot stat bundle {}: {}", m_path.string(), std::strerror(errno));
    return false;
  }
  if (SameVersion(FileStamp::From(st), m_stamp)) return true;
  if (error) *error = fmt::format("bundle {} was changed on disk after it was opened", m_path.string());
  return false;
}

BundleReader::~BundleReader() {
  if (m_fd >= 0) ::close(m_fd);
}

// Taking the descriptor leaves -1 behind, so the moved-from reader's destructor does not close it.
BundleReader::BundleReader(BundleReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_stamp(other.m_stamp),
      m_resident(std::move(other.m_resident)),
      m_path(std::move(other.m_path)),
      m_index(std::move(other.m_index)) {}

BundleReader& BundleReader::operator=(BundleReader&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_stamp = other.m_stamp;
    m_resident = std::move(other.m_resident);
    m_path = std::move(other.m_path);
    m_index = std::move(other.m_index);
  }
  return *this;
}

std::optional<std::vector<std::byte>> BundleReader::Read(std::string_view name, std::string* error) const {
  auto it = m_index.find(name);
  if (it == m_index.end()) {
    if (error) *error = fmt::format("bundle {} has no entry \"{}\"", m_path.string(), name);
    return std::nullopt;
  }
  // Open fills this buffer just for the in-memory mode, so an empty one means reading through the
  // descriptor.
  if (!m_resident.empty()) {
    // The index was checked against the file's size at open: the range lies inside.
    const auto* first = m_resident.data() + it->second.offset;
    // Returns a copy, which stays valid after the reader is gone.
    return std::vector<std::byte>(first, first + it->second.size);
  }
  std::vector<std::byte> out(it->second.size);
  if (!PRead(m_fd, out.data(), out.size(), it->second.offset, error, m_path)) return std::nullopt;
  // Checked after the read: a write that put other bytes in `out` moved the modification time
  // before it copied them (a second write within the same clock tick as the last one before
  // open would not; that narrow case is the price of not holding large bundles in memory).
  if (!Unchanged(error)) return std::nullopt;
  return out;
}

}  // namespace catalog
