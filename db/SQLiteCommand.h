// One SQL text with its parameters, run on a connection as a changing statement, a query or a
// scalar. The compiled statement comes from the connection's cache, so reusing a command (or
// running the same text again) does not compile again.
#pragma once

#include <string>
#include <string_view>

#include "db/QueryData.h"
#include "db/SQLiteParameter.h"
#include "db/StatementCache.h"

namespace SQLiteHelper {

class SQLiteConnection;

class SQLiteCommand {
 public:
  SQLiteCommand(SQLiteConnection& conn, std::string sql = {}, ParameterList parameters = {});

  void SetCommandAndParameters(std::string_view sql, const ParameterList& parameters);

  // Rows changed. A statement that yields a row fails with Row, unless the row is the single
  // text "ok" that key pragmas answer with.
  int ExecuteNonQuery();
  // Column 0 of the first row, or absent.
  SQLiteValue ExecuteScalar();
  QueryData ExecuteQuery();
  // The statement with every parameter bound. Raises std::logic_error "Conflict binding index
  // for SQLiteParameter" when two parameters resolve to one index, std::invalid_argument for
  // an absent parameter, and SQLiteException for a failed compile or bind.
  CachedStatement Prepare();

  SQLiteConnection& Connection() const { return *m_conn; }
  const std::string& CommandText() const { return m_commandText; }
  const ParameterList& Parameters() const { return m_parameters; }

  // Runs sql (no parameters) as a changing statement; what the connection uses for its own
  // transaction statements. cache false keeps the text out of the statement cache.
  static int ExecuteNonQuery(SQLiteConnection& conn, std::string_view sql, bool cache = true);

 private:
  SQLiteConnection* m_conn;
  std::string m_commandText;
  ParameterList m_parameters;
};

}  // namespace SQLiteHelper
