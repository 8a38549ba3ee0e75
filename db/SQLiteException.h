// The error raised by the database layer for a library failure: the result code (primary and
// extended), the library's own message, and the SQL text that failed when there was one.
#pragma once

#include <stdexcept>
#include <string>

#include "db/SQLiteResult.h"

namespace SQLiteHelper {

class SQLiteException : public std::runtime_error {
 public:
  // extendedCode defaults to the primary code; sql may be empty (open, close, backup).
  SQLiteException(Result result, std::string message, std::string sql = {}, int extendedCode = -1);

  static SQLiteException Create(Result result, std::string message) { return {result, std::move(message)}; }

  Result GetResult() const { return m_result; }
  int ExtendedCode() const { return m_extendedCode; }
  // The library's message (or this layer's, for its own checks), without the SQL text.
  const std::string& Message() const { return m_message; }
  const std::string& Sql() const { return m_sql; }

 private:
  Result m_result;
  int m_extendedCode;
  std::string m_message;
  std::string m_sql;
};

}  // namespace SQLiteHelper
