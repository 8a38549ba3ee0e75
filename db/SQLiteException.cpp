/*
 * Builds a database error whose what() joins the message with any failing SQL.
 */
#include "db/SQLiteException.h"

#include <fmt/format.h>

namespace SQLiteHelper {

namespace {
std::string Describe(const std::string& message, const std::string& sql) {
  if (sql.empty()) return message;
  return fmt::format("{} (SQL: {})", message, sql);
}
}  // namespace

// The base is initialised first, so Describe reads both strings before they are moved from.
SQLiteException::SQLiteException(Result result, std::string message, std::string sql, int extendedCode)
    : std::runtime_error(Describe(message, sql)),
      m_result(result),
      m_extendedCode(extendedCode < 0 ? static_cast<int>(result) : extendedCode),
      m_message(std::move(message)),
      m_sql(std::move(sql)) {}

}  // namespace SQLiteHelper
