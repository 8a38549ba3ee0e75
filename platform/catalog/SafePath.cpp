// The confinement rule for content names.
#include "platform/catalog/SafePath.h"

namespace catalog {

// Judges the text alone, without touching the file system. The loop also visits the position at
// the end, so "a/" yields an empty last component and is refused.
bool IsConfinedName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == '\\') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace catalog
