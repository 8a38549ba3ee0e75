// Header names and values in insertion order; names compare without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NetLib {

bool EqualsNoCase(std::string_view a, std::string_view b);

class HeaderList {
 public:
  // Adds, or replaces the value of an existing name (request headers: one value per name).
  void Set(std::string_view name, std::string_view value);
  // Appends, keeping earlier values of the same name (response headers: two Set-Cookie lines
  // stay two entries).
  void Add(std::string_view name, std::string_view value);
  // The first value, or the empty text.
  std::string_view Get(std::string_view name) const;
  // Every value of the name, in arrival order.
  std::vector<std::string_view> GetAll(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Clear() { m_items.clear(); }
  bool Empty() const { return m_items.empty(); }
  size_t Size() const { return m_items.size(); }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> m_items;
};

}  // namespace NetLib
