#include "protect/Crypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/engine/Files.h"
#include "protect/ProtectSettings.h"

namespace {

// The key repeated so that the pattern is a whole number of key cycles and of 64-byte lines:
// XOR-ing pattern-sized chunks keeps the key position right without any per-byte modulo,
// and the inner loop is plain wide-lane XOR.
constexpr size_t kLine = 64;

struct KeyPattern {
  size_t keyLength = 0;
  size_t length = 0;  // keyLength * kLine
  std::vector<uint8_t> bytes;

  explicit KeyPattern(std::string_view key) : keyLength(key.size()), length(key.size() * kLine), bytes(length) {
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(key[i % keyLength]);
  }
};

const KeyPattern& DefaultPattern() {
  static const KeyPattern pattern(ProtectSettings::CryptKey());
  return pattern;
}

// 32-byte lanes: one AVX2 register where the CPU has it, two SSE2 registers otherwise.
// memcpy keeps the loads alignment-free. The choice is made once at run time with a plain
// function pointer (no ifunc, which sanitizer runtimes do not survive).
using Lane = uint8_t __attribute__((vector_size(32)));

__attribute__((always_inline)) inline void XorBody(uint8_t* __restrict dst, const uint8_t* __restrict pat, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    Lane a, b;
    std::memcpy(&a, dst + i, 32);
    std::memcpy(&b, pat + i, 32);
    a ^= b;
    std::memcpy(dst + i, &a, 32);
  }
  for (; i < n; ++i) dst[i] ^= pat[i];
}

void XorPortable(uint8_t* __restrict dst, const uint8_t* __restrict pat, size_t n) { XorBody(dst, pat, n); }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void XorAvx2(uint8_t* __restrict dst, const uint8_t* __restrict pat, size_t n) {
  XorBody(dst, pat, n);
}
#endif

using XorFn = void (*)(uint8_t*, const uint8_t*, size_t);

XorFn PickXor() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return XorAvx2;
#endif
  return XorPortable;
}

void XorWords(uint8_t* dst, const uint8_t* pat, size_t n) {
  static const XorFn xorFn = PickXor();
  xorFn(dst, pat, n);
}

void CryptWithPattern(std::span<std::byte> buffer, const KeyPattern& pattern) {
  auto* p = reinterpret_cast<uint8_t*>(buffer.data());
  size_t left = buffer.size();
  while (left >= pattern.length) {
    XorWords(p, pattern.bytes.data(), pattern.length);
    p += pattern.length;
    left -= pattern.length;
  }
  // The tail starts at a whole key cycle too, so it is the pattern's prefix.
  XorWords(p, pattern.bytes.data(), left);
}

void CryptShort(std::span<std::byte> buffer, std::string_view key) {
  size_t k = 0;
  for (std::byte& b : buffer) {
    b ^= static_cast<std::byte>(key[k]);
    if (++k == key.size()) k = 0;
  }
}

bool IsBlank(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

bool SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool CryptFileWith(const std::filesystem::path& source, const std::filesystem::path& target,
                   const KeyPattern& pattern, std::string* error) {
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SetError(error, fmt::format("cannot open {}: {}", source.string(), std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
    return SetError(error, fmt::format("cannot scramble {}: not a regular file", source.string()));

  // A killed earlier run of the same target (a big file takes a while) left its temporary.
  engine::RemoveStaleTemporaries(target);
  engine::AtomicFileWriter writer(target);
  if (!writer.Open()) return SetError(error, writer.error());
  // A multiple of the pattern, so each chunk starts at key position 0 of the whole file.
  const size_t chunk = pattern.length * 256;
  std::vector<std::byte> buffer(chunk);
  for (;;) {
    size_t filled = 0;
    while (filled < chunk) {
      ssize_t n = ::read(fd, buffer.data() + filled, chunk - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return SetError(error, fmt::format("cannot read {}: {}", source.string(), std::strerror(errno)));
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    if (filled == 0) break;
    std::span<std::byte> piece(buffer.data(), filled);
    CryptWithPattern(piece, pattern);
    if (!writer.Write(piece)) return SetError(error, writer.error());
    if (filled < chunk) break;
  }
  if (!writer.Commit()) return SetError(error, writer.error());
  return true;
}

}  // namespace

void Crypt::CryptBytes(std::span<std::byte> buffer) { CryptWithPattern(buffer, DefaultPattern()); }

void Crypt::CryptBytes(std::span<std::byte> buffer, std::string_view key) {
  if (key.empty() || buffer.empty()) return;
  // Building the pattern costs about one pass over it; only worth it for larger buffers.
  if (buffer.size() < key.size() * kLine * 2) {
    CryptShort(buffer, key);
    return;
  }
  CryptWithPattern(buffer, KeyPattern(key));
}

bool Crypt::CryptFile(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error) {
  return CryptFileWith(source, target, DefaultPattern(), error);
}

bool Crypt::CryptFile(const std::filesystem::path& source, const std::filesystem::path& target,
                      std::string_view key, std::string* error) {
  if (key.empty()) return SetError(error, "cannot scramble with an empty key");
  return CryptFileWith(source, target, KeyPattern(key), error);
}

bool Crypt::IsJsonStarted(std::span<const std::byte> bytes) {
  for (std::byte b : bytes) {
    auto c = static_cast<unsigned char>(b);
    if (IsBlank(c)) continue;
    return c == '{' || c == '[';
  }
  return false;
}

bool Crypt::IsJsonStart(std::string_view json) { return IsJsonStarted(std::as_bytes(std::span(json.data(), json.size()))); }
