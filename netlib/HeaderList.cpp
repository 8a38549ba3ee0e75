/*
 * Searches a flat vector front to back on each lookup, so the oldest entry of a name is the one
 * Get returns and Set replaces.
 */
#include "netlib/HeaderList.h"

#include <cctype>

namespace NetLib {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which bytes above 127 become
    // where char is signed; hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

void HeaderList::Set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : m_items) {
    if (EqualsNoCase(n, name)) {
      // Later duplicates made by Add keep their values.
      v.assign(value);
      return;
    }
  }
  m_items.emplace_back(std::string(name), std::string(value));
}

void HeaderList::Add(std::string_view name, std::string_view value) { m_items.emplace_back(std::string(name), std::string(value)); }

// The views point into the stored strings, so changing the list can leave them dangling.
std::vector<std::string_view> HeaderList::GetAll(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : m_items) {
    if (EqualsNoCase(n, name)) out.emplace_back(v);
  }
  return out;
}

std::string_view HeaderList::Get(std::string_view name) const {
  for (const auto& [n, v] : m_items) {
    if (EqualsNoCase(n, name)) return v;
  }
  return {};
}

bool HeaderList::Has(std::string_view name) const {
  for (const auto& [n, v] : m_items) {
    if (EqualsNoCase(n, name)) return true;
  }
  return false;
}

}  // namespace NetLib
