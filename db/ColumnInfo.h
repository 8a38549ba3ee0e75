// One column of a table as scripts describe it: name, declared SQL type (spelled as in the
// schema, e.g. INTEGER) and whether it belongs to the primary key.
#pragma once

#include <string>

namespace SQLiteHelper {

struct ColumnInfo {
  ColumnInfo() = default;
  ColumnInfo(std::string name, std::string type, bool primaryKey)
      : Name(std::move(name)), Type(std::move(type)), PrimaryKey(primaryKey) {}

  std::string Name;
  std::string Type;
  bool PrimaryKey = false;
};

}  // namespace SQLiteHelper
