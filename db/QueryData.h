// The result of a query: column names in result order and the rows, each an array of values
// (integer, real, text, bytes or absent). Data is absent when the query returned no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/SQLiteBasic.h"

namespace SQLiteHelper {

class QueryData {
 public:
  using Row = std::vector<SQLiteValue>;

  QueryData() = default;
  explicit QueryData(std::vector<std::string> names);

  // Row x, column y (both 0-based); absent outside the result.
  SQLiteValue GetData(int32_t x, int32_t y) const;
  // A copy of row i; empty outside the result.
  Row GetRow(int32_t i) const;

  int32_t Rows = 0;
  int32_t Cols = 0;
  std::vector<std::string> Names;
  std::optional<std::vector<Row>> Data;
};

}  // namespace SQLiteHelper
