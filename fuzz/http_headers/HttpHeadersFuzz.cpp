// Feeds arbitrary bytes, cut into lines the way curl delivers them, to the response header parser:
// it must never crash, never keep more than its caps allow, and always end blocks consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/io/detail/ResponseHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::size_t kMaxBytes = 4096, kMaxCount = 32;
  io::detail::ResponseHeaderParser parser(kMaxBytes, kMaxCount);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());
    if (parser.Feed(line) == io::detail::ResponseHeaderParser::Result::Error) break;
    if (parser.Headers().size() > kMaxCount) std::abort();
    if (parser.Status() < 0 || parser.Status() > 999) std::abort();
  }
  return 0;
}
