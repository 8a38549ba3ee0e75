// SHA-256 through OpenSSL EVP.
#include "platform/catalog/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace catalog {

// Wraps an OpenSSL digest context as a reusable hasher: Update feeds bytes, FinishHex returns the
// digest as text and starts afresh. The helpers build on it for buffers, descriptors and files,
// with Sha256File opening the path and leaving the reading to Sha256Fd. A hasher holds mutable
// state without a lock, so one instance must not be used from several threads at once.
struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : m_ctx(std::make_unique<Ctx>()) {
  m_ctx->md = EVP_MD_CTX_new();
  if (!m_ctx->md || EVP_DigestInit_ex(m_ctx->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256: cannot initialise OpenSSL digest");
}

// Defined here because unique_ptr needs the complete Ctx to delete it.
Sha256::~Sha256() { EVP_MD_CTX_free(m_ctx->md); }

void Sha256::Update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(m_ctx->md, bytes.data(), bytes.size());
}

void Sha256::Update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(m_ctx->md, bytes.data(), bytes.size());
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(m_ctx->md, digest, &n);
  // Restarts the context, since a finalised one takes no more data until it is initialised again.
  EVP_DigestInit_ex(m_ctx->md, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned int i = 0; i < n; ++i) {
    // High nibble first: byte 0xa7 becomes "a7", and the 32 digest bytes give 64 characters.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string Sha256Hex(std::span<const std::byte> bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.FinishHex();
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.FinishHex();
}

std::optional<std::string> Sha256Fd(int fd, const std::filesystem::path& path, std::string* error) {
  Sha256 h;
  std::vector<std::byte> block(256 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    // A signal interrupted the read before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = fmt::format("cannot read {}: {}", path.string(), std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    // A read may return less than a block; only the n bytes received are hashed.
    h.Update(std::span(block.data(), static_cast<size_t>(n)));
  }
  return h.FinishHex();
}

std::optional<std::string> Sha256File(const std::filesystem::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = fmt::format("cannot open {}: {}", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  auto hash = Sha256Fd(fd, path, error);
  ::close(fd);
  return hash;
}

// Upper case is refused, so accepted digests can be compared as plain text with FinishHex output.
bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace catalog
