// Arbitrary bytes as a bundle file: the index parser accepts or refuses; every accepted entry
// lies inside the file, and the prefab parser takes each entry's bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/Prefab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  std::string error;
  auto index = catalog::ParseBundleIndex(bytes, size, &error);
  if (!index) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& [name, e] : *index) {
    if (e.offset > size || e.size > size - e.offset) std::abort();
    std::string_view entry(reinterpret_cast<const char*>(data + e.offset), e.size);
    (void)catalog::ParsePrefab(entry, &error);
    (void)catalog::ParseScene(entry, &error);
  }
  return 0;
}
