// Parses arbitrary bytes as a text table and formats every text it accepts, as GetText does with
// a translation from a downloaded table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/CompositeFormat.h"
#include "text/TextTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> members;
  std::string error;
  bool ok = text::ParseTextTable(input, "fuzz table", members, &error);
  if (!ok && (error.empty() || !members.empty())) std::abort();
  static const text::FormatArg args[] = {int64_t{7}, 2.5, std::string("x"), true, std::monostate{}};
  std::string out;
  for (const auto& [key, value] : members) {
    std::string normalized(text::TrimBlanks(text::LowerKey(key)));
    if (normalized.size() > key.size()) std::abort();
    error.clear();
    if (!text::FormatComposite(value, args, out, &error)) {
      if (error.empty()) std::abort();
      continue;
    }
    // Items only ever add bounded padding: 1000 characters an item at most.
    if (out.size() > value.size() * 1000 + 4096) std::abort();
  }
  // The raw input as one translation, too.
  error.clear();
  if (!text::FormatComposite(input, args, out, &error) && error.empty()) std::abort();
  return 0;
}
