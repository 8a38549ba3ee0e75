// Parses arbitrary bytes as both element tables and scans them for element tags, as the icon
// components do with content data and texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "view/ElementConfigs.h"
#include "view/ElementText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto table = view::ElementUIConfigList::Parse(input, &error)) {
    for (const auto& c : table->Configs) {
      if (!std::isfinite(c.scale) || !std::isfinite(c.offset.x) || !std::isfinite(c.offset.y)) std::abort();
      if (table->Find(c.name) == nullptr) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (auto map = view::ElementNameMapConfigList::Parse(input, &error)) {
    // The first entry of a name answers for it.
    if (!map->Configs.empty() && map->GetResourceName(map->Configs[0].elementName) != map->Configs[0].resourceName) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  for (const std::string& name : view::FindElementTags(input))
    for (char ch : name)
      if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_')) std::abort();
  return 0;
}
