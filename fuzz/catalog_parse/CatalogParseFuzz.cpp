// Arbitrary bytes as a content catalogue: parsing ends in a catalogue or a reason, never a
// crash; an accepted catalogue writes and re-parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/catalog/Catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto c = catalog::Catalog::Parse(json, &error);
  if (!c) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::string once = c->Serialize();
  auto again = catalog::Catalog::Parse(once, &error);
  if (!again || again->Serialize() != once) std::abort();
  std::vector<std::string> labels{"Lua", "Default"};
  (void)c->BundleClosure(c->KeysWithAnyLabel(labels));
  return 0;
}
