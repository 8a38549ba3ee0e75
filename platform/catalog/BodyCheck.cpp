// Body checks against announced lengths and digests.
#include "platform/catalog/BodyCheck.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "platform/catalog/Sha256.h"

namespace catalog {

namespace {

// Compares a fetched body with the length and SHA-256 known from its headers and from the caller.
// CheckBody does the cheap length test first, lets AnnouncedSha256 gather the header digest, and
// hashes the body only if there is a digest to compare. Headers carry base64 and the caller gives
// hex, so HexToBase64 converts the computed hash for the header comparison. SplitPinnedUrl takes a
// pin off an address, in the lower-case form CheckBody expects.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// A sha-256 in base64 is 43 characters before padding; we compare without the padding.
std::optional<std::string> Base64Digest(std::string_view v) {
  while (!v.empty() && v.back() == '=') v.remove_suffix(1);
  // 32 bytes are 256 bits: 42 characters carry 252 of them and a 43rd the remaining 4.
  if (v.size() != 43) return std::nullopt;
  for (char c : v)
    if (!std::isalnum((unsigned char)c) && c != '+' && c != '/') return std::nullopt;
  return std::string(v);
}

std::string HexToBase64(std::string_view hex) {
  std::array<unsigned char, 32> raw{};
  for (size_t i = 0; i < raw.size() && 2 * i + 1 < hex.size(); ++i) {
    // Expects lower-case digits, as 'a' maps to 10: "1f" becomes 1 << 4 | 15 = 31.
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    raw[i] = static_cast<unsigned char>(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
  }
  // EVP_EncodeBlock writes 44 characters and a terminating NUL for 32 bytes, 45 in all.
  std::array<unsigned char, 48> out{};
  int n = EVP_EncodeBlock(out.data(), raw.data(), static_cast<int>(raw.size()));
  std::string s(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// Each member of a comma-separated list: "name=value".
template <typename F>
void ForEachMember(std::string_view list, F&& f) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Splitting at the first '=' keeps base64 padding in the value. Items without any '=' are
    // skipped.
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    f(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
  }
}

}  // namespace

std::optional<std::string> AnnouncedSha256(const HeaderList& headers, std::string* error) {
  std::string found;
  auto take = [&](std::string_view header, std::string_view value) {
    auto digest = Base64Digest(value);
    if (!digest) {
      if (error) *error = fmt::format("malformed sha-256 in the {} header", header);
      return false;
    }
    // Repeating the same digest in several headers is fine; a different one fails the whole check,
    // as neither can be preferred.
    if (!found.empty() && found != *digest) {
      if (error) *error = "the response's digest headers disagree";
      return false;
    }
    found = *digest;
    return true;
  };
  for (const auto& [name, value] : headers) {
    bool ok = true;
    if (IEquals(name, "Repr-Digest") || IEquals(name, "Content-Digest")) {
      // Structured-field dictionary: sha-256=:BASE64:
      ForEachMember(value, [&](std::string_view key, std::string_view v) {
        // Once a member has failed, the rest are passed over so that the first reason stays in
        // `error`.
        if (!ok || key != "sha-256") return;
        if (v.size() < 2 || v.front() != ':' || v.back() != ':') {
          if (error) *error = fmt::format("malformed sha-256 in the {} header", name);
          ok = false;
          return;
        }
        ok = take(name, v.substr(1, v.size() - 2));
      });
    } else if (IEquals(name, "Digest")) {
      ForEachMember(value, [&](std::string_view key, std::string_view v) {
        if (ok && IEquals(key, "SHA-256")) ok = take(name, v);
      });
    }
    if (!ok) return std::nullopt;
  }
  return found;
}

bool CheckBody(std::string_view body, const HeaderList& headers, int64_t contentLength, std::string_view expectedSha256Hex,
               std::string* error) {
  // A negative length means none was announced. The sign is tested before the cast, which would
  // turn -1 into a huge number.
  if (contentLength >= 0 && static_cast<uint64_t>(contentLength) != body.size()) {
    if (error) *error = fmt::format("body of {} bytes, the server announced {}", body.size(), contentLength);
    return false;
  }
  auto announced = AnnouncedSha256(headers, error);
  // nullopt is a malformed or contradictory digest and fails the body; an empty string just means
  // there is none to compare.
  if (!announced) return false;
  if (announced->empty() && expectedSha256Hex.empty()) return true;
  const std::string hex = Sha256Hex(body);
  if (!expectedSha256Hex.empty() && hex != expectedSha256Hex) {
    if (error) *error = fmt::format("body has sha256 {}, expected {}", hex, expectedSha256Hex);
    return false;
  }
  // When both digests are known, both must match.
  if (!announced->empty() && HexToBase64(hex) != *announced) {
    if (error) *error = "body does not match the digest the server sent";
    return false;
  }
  return true;
}

std::optional<PinnedUrl> SplitPinnedUrl(std::string_view url, std::string* error) {
  constexpr std::string_view kPin = "#sha256=";
  size_t at = url.find(kPin);
  // Without a pin the address is returned whole, including any other fragment.
  if (at == std::string_view::npos) return PinnedUrl{std::string(url), {}};
  std::string hex(url.substr(at + kPin.size()));
  // Lowered so that a pin typed in capitals still equals the computed hash, which is compared as
  // text.
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!IsSha256Hex(hex)) {
    if (error) *error = "the sha256 pinned in the address is not 64 hex digits";
    return std::nullopt;
  }
  return PinnedUrl{std::string(url.substr(0, at)), hex};
}

}  // namespace catalog
