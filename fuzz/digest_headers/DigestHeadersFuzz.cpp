// Arbitrary response header values and URLs as the digest and pin parsers see them: an answer
// or a reason, never a crash; an accepted digest is always 43 base64 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/catalog/BodyCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Split the input into a header name selector, a value and a URL at the first two newlines.
  size_t a = in.find('\n');
  size_t b = a == std::string_view::npos ? a : in.find('\n', a + 1);
  std::string_view value = in.substr(0, a);
  std::string_view url = b == std::string_view::npos ? in : in.substr(b + 1);
  static const char* kNames[] = {"Repr-Digest", "Content-Digest", "Digest", "digest"};
  const char* name = kNames[size % 4];
  catalog::HeaderList headers{{name, std::string(value)}};
  std::string error;
  auto digest = catalog::AnnouncedSha256(headers, &error);
  if (!digest && error.empty()) std::abort();
  if (digest && !digest->empty() && digest->size() != 43) std::abort();
  (void)catalog::CheckBody(in, headers, static_cast<int64_t>(size) - 1, "", &error);
  error.clear();
  auto pinned = catalog::SplitPinnedUrl(url, &error);
  if (!pinned && error.empty()) std::abort();
  if (pinned && !pinned->sha256.empty() && pinned->sha256.size() != 64) std::abort();
  return 0;
}
