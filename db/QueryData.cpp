/*
 * Holds a query's rows and answers cell and row lookups by copy; an index that is negative or past
 * the end gives an absent value or an empty row instead of an error.
 */
#include "db/QueryData.h"

namespace SQLiteHelper {

QueryData::QueryData(std::vector<std::string> names)
    : Cols(static_cast<int32_t>(names.size())), Names(std::move(names)) {}

SQLiteValue QueryData::GetData(int32_t x, int32_t y) const {
  if (!Data || x < 0 || y < 0 || static_cast<size_t>(x) >= Data->size()) return std::monostate{};
  const Row& row = (*Data)[static_cast<size_t>(x)];
  // Checked against this row's own length, not Cols, since the fields are public and can be set
  // independently.
  if (static_cast<size_t>(y) >= row.size()) return std::monostate{};
  return row[static_cast<size_t>(y)];
}

QueryData::Row QueryData::GetRow(int32_t i) const {
  if (!Data || i < 0 || static_cast<size_t>(i) >= Data->size()) return {};
  return (*Data)[static_cast<size_t>(i)];
}

}  // namespace SQLiteHelper
