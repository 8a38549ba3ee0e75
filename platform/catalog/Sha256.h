// SHA-256 over OpenSSL's EVP interface: streaming hasher and whole-buffer/whole-file helpers.
// Digests travel as 64 lower-case hex characters, the form the catalogue stores.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace catalog {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::span<const std::byte> bytes);
  void Update(std::string_view bytes);
  // Lower-case hex; the hasher starts over afterwards.
  std::string FinishHex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
};

std::string Sha256Hex(std::span<const std::byte> bytes);
std::string Sha256Hex(std::string_view bytes);
// Hashes the file in blocks; nullopt (with the reason in error) when it cannot be read.
std::optional<std::string> Sha256File(const std::filesystem::path& path, std::string* error = nullptr);
// Hashes an open descriptor from its offset to its end; `path` only names it in errors.
std::optional<std::string> Sha256Fd(int fd, const std::filesystem::path& path, std::string* error = nullptr);
bool IsSha256Hex(std::string_view text);

}  // namespace catalog
