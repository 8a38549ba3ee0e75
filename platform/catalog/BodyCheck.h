// What is known about a fetched body, checked before the body is used: the length the server
// announced, a sha-256 digest it sent (Repr-Digest, Content-Digest or the older Digest header),
// and a sha256 the caller knew beforehand.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catalog {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The sha-256 the headers announce, as standard base64 without padding; "" when they announce
// none (other algorithms are not checked). nullopt with a reason when a sha-256 value is
// malformed or two headers disagree.
std::optional<std::string> AnnouncedSha256(const HeaderList& headers, std::string* error);

// True when `body` matches the announced length, the announced digest and `expectedSha256Hex`
// (lower-case hex, "" when the caller knows none); otherwise false with the reason.
bool CheckBody(std::string_view body, const HeaderList& headers, int64_t contentLength, std::string_view expectedSha256Hex,
               std::string* error);

// Splits "...#sha256=<64 hex>" off a URL: the address to fetch and the hash the caller pinned.
// Other fragments stay part of the address (the transport drops them). nullopt for a sha256
// fragment that is not 64 hex digits.
struct PinnedUrl {
  std::string url;
  std::string sha256;  // lower-case hex, "" when none was pinned
};
std::optional<PinnedUrl> SplitPinnedUrl(std::string_view url, std::string* error);

}  // namespace catalog
