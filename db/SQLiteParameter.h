// The typed parameters of a command: a name as written in the SQL (prefix included, ":id",
// "@id", "$id" or "?1") and a value of one of six kinds, each binding itself to a statement.
// A parameter whose name is "" or "?" binds at its 1-based position in the parameter list.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/SQLiteBasic.h"

namespace SQLiteHelper {

enum class SQLiteParameterType : int32_t { Text = 0, Int32 = 1, Int64 = 2, Null = 3, Real = 4, Blob = 5 };

class SQLiteParameter {
 public:
  virtual ~SQLiteParameter() = default;

  const std::string& Name() const { return m_name; }
  SQLiteParameterType Type() const { return m_type; }
  void SetName(std::string name) { m_name = std::move(name); }

  // Returns the library's result code of the bind call.
  virtual int Bind(sqlite3_stmt* stmt, int index) const = 0;

 protected:
  SQLiteParameter(std::string name, SQLiteParameterType type) : m_name(std::move(name)), m_type(type) {}

 private:
  std::string m_name;
  SQLiteParameterType m_type;
};

using SQLiteParameterPtr = std::shared_ptr<SQLiteParameter>;
using ParameterList = std::vector<SQLiteParameterPtr>;

class SQLiteNullParameter final : public SQLiteParameter {
 public:
  explicit SQLiteNullParameter(std::string name) : SQLiteParameter(std::move(name), SQLiteParameterType::Null) {}
  int Bind(sqlite3_stmt* stmt, int index) const override { return sqlite3_bind_null(stmt, index); }
};

class SQLiteInt32Parameter final : public SQLiteParameter {
 public:
  SQLiteInt32Parameter(std::string name, int32_t value)
      : SQLiteParameter(std::move(name), SQLiteParameterType::Int32), Value(value) {}
  void SetParameter(int32_t value) { Value = value; }
  int Bind(sqlite3_stmt* stmt, int index) const override { return sqlite3_bind_int(stmt, index, Value); }
  int32_t Value;
};

class SQLiteInt64Parameter final : public SQLiteParameter {
 public:
  SQLiteInt64Parameter(std::string name, int64_t value)
      : SQLiteParameter(std::move(name), SQLiteParameterType::Int64), Value(value) {}
  void SetParameter(int64_t value) { Value = value; }
  int Bind(sqlite3_stmt* stmt, int index) const override { return sqlite3_bind_int64(stmt, index, Value); }
  int64_t Value;
};

class SQLiteRealParameter final : public SQLiteParameter {
 public:
  SQLiteRealParameter(std::string name, double value)
      : SQLiteParameter(std::move(name), SQLiteParameterType::Real), Value(value) {}
  void SetParameter(double value) { Value = value; }
  int Bind(sqlite3_stmt* stmt, int index) const override { return sqlite3_bind_double(stmt, index, Value); }
  double Value;
};

// An absent value binds NULL. The text's full byte length is bound.
class SQLiteTextParameter final : public SQLiteParameter {
 public:
  SQLiteTextParameter(std::string name, std::optional<std::string> value)
      : SQLiteParameter(std::move(name), SQLiteParameterType::Text), Value(std::move(value)) {}
  void SetParameter(std::optional<std::string> value) { Value = std::move(value); }
  int Bind(sqlite3_stmt* stmt, int index) const override {
    return Value ? SQLiteBasic::BindText(stmt, index, *Value) : sqlite3_bind_null(stmt, index);
  }
  std::optional<std::string> Value;
};

// An absent value binds NULL; an empty buffer binds a zero-length blob.
class SQLiteBlobParameter final : public SQLiteParameter {
 public:
  SQLiteBlobParameter(std::string name, std::optional<SQLiteHelper::Blob> value)
      : SQLiteParameter(std::move(name), SQLiteParameterType::Blob), Value(std::move(value)) {}
  void SetParameter(std::optional<SQLiteHelper::Blob> value) { Value = std::move(value); }
  int Bind(sqlite3_stmt* stmt, int index) const override {
    return Value ? SQLiteBasic::BindBlob(stmt, index, *Value) : sqlite3_bind_null(stmt, index);
  }
  std::optional<SQLiteHelper::Blob> Value;
};

}  // namespace SQLiteHelper
