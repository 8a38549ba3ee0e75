/*
 * Runs SQL on a connection in three ways: for its effect, for one value, or for all rows. Each run
 * starts the connection's stopwatch, obtains a compiled statement, steps it and turns any
 * unexpected result code into an exception. Prepare takes the statement from the connection's
 * cache and binds the parameters by name or position. Values are copied out while the statement is
 * still held, so results do not depend on it afterwards.
 */
#include "db/SQLiteCommand.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "db/SQLiteConnection.h"

namespace SQLiteHelper {

namespace {

// Steps once and maps the pragma answer "ok" to Done.
int StepNonQuery(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT &&
      SQLiteBasic::ColumnString(stmt, 0) == "ok") {
    rc = SQLITE_DONE;
  }
  return rc;
}

[[noreturn]] void ThrowStep(sqlite3* db, int rc, std::string_view sql) {
  // A row is no library error, so the handle has no useful message for it and the text is written
  // here.
  if (rc == SQLITE_ROW) {
    throw SQLiteException(Result::Row, "statement returned rows; use a query to read them", std::string(sql));
  }
  SQLiteBasic::Throw(db, rc, sql);
}

// Stops the connection's stopwatch on every way out of an execution.
class TimeWatchScope {
 public:
  explicit TimeWatchScope(SQLiteConnection& conn) : m_conn(conn) { m_conn.StartTimeWatch(); }
  ~TimeWatchScope() { m_conn.StopTimeWatch(); }
  TimeWatchScope(const TimeWatchScope&) = delete;
  TimeWatchScope& operator=(const TimeWatchScope&) = delete;

 private:
  SQLiteConnection& m_conn;
};

}  // namespace

// Only a pointer to the connection is kept, so the connection must outlive the command.
SQLiteCommand::SQLiteCommand(SQLiteConnection& conn, std::string sql, ParameterList parameters)
    : m_conn(&conn), m_commandText(std::move(sql)), m_parameters(std::move(parameters)) {}

void SQLiteCommand::SetCommandAndParameters(std::string_view sql, const ParameterList& parameters) {
  if (m_commandText != sql) m_commandText.assign(sql);
  // The same list object again (a loop reusing its parameters) costs no reference counting.
  if (m_parameters != parameters) m_parameters = parameters;
}

CachedStatement SQLiteCommand::Prepare() {
  sqlite3* db = m_conn->Handle();
  if (db == nullptr) throw SQLiteException(Result::Misuse, "database is not open", m_commandText);
  CachedStatement stmt = m_conn->Statements().Acquire(db, m_commandText);
  if (m_parameters.empty()) return stmt;

  const int count = sqlite3_bind_parameter_count(stmt.get());
  // Which indexes are taken; small statements need no allocation.
  std::array<bool, 32> smallTaken{};
  std::vector<bool> largeTaken;
  // Bind indexes start at 1 and slot 0 stays unused. 31 parameters therefore still fit the array
  // of 32, while 32 need the vector, sized 33.
  if (count >= static_cast<int>(smallTaken.size())) largeTaken.resize(static_cast<size_t>(count) + 1);
  auto taken = [&](int index) -> bool {
    return largeTaken.empty() ? smallTaken[static_cast<size_t>(index)] : static_cast<bool>(largeTaken[static_cast<size_t>(index)]);
  };
  auto take = [&](int index) {
    if (largeTaken.empty()) smallTaken[static_cast<size_t>(index)] = true;
    else largeTaken[static_cast<size_t>(index)] = true;
  };

  for (size_t i = 0; i < m_parameters.size(); ++i) {
    const SQLiteParameterPtr& parameter = m_parameters[i];
    if (!parameter) throw std::invalid_argument(fmt::format("parameter #{} is absent", i + 1));
    const std::string& name = parameter->Name();
    int index = 0;
    // An unnamed parameter takes its place in the list as its index, counting named ones too. With
    // "a=@x AND b=?" the list [@x, unnamed] gives indexes 1 and 2, but [unnamed, @x] gives 1 twice
    // and raises the conflict below.
    if (name.empty() || name == "?") {
      index = static_cast<int>(i) + 1;
      // Surplus positional parameters are skipped, like names the statement does not use.
      if (index > count) continue;
    } else {
      // The library compares the whole name, including its prefix character such as "@" or ":".
      index = sqlite3_bind_parameter_index(stmt.get(), name.c_str());
    }
    if (index == 0) continue;  // the statement does not use this name
    if (taken(index)) throw std::logic_error("Conflict binding index for SQLiteParameter");
    take(index);
    int rc = parameter->Bind(stmt.get(), index);
    if (rc != SQLITE_OK) SQLiteBasic::Throw(db, rc, m_commandText);
  }
  return stmt;
}

int SQLiteCommand::ExecuteNonQuery() {
  TimeWatchScope timing(*m_conn);
  int rc;
  {
    // The inner scope lets go of the statement before the count is read. A failure is raised
    // inside it, while the handle's error still belongs to this step.
    CachedStatement stmt = Prepare();
    rc = StepNonQuery(stmt.get());
    if (rc != SQLITE_DONE) ThrowStep(m_conn->Handle(), rc, m_commandText);
  }
  // The library keeps the count of the latest insert, update or delete; statements of other kinds,
  // such as "begin transaction", do not reset it.
  return sqlite3_changes(m_conn->Handle());
}

// Works without a command object or parameter list. The closed-connection check is repeated here
// because this path does not go through Prepare.
int SQLiteCommand::ExecuteNonQuery(SQLiteConnection& conn, std::string_view sql, bool cache) {
  sqlite3* db = conn.Handle();
  if (db == nullptr) throw SQLiteException(Result::Misuse, "database is not open", std::string(sql));
  TimeWatchScope timing(conn);
  {
    CachedStatement stmt = cache ? conn.Statements().Acquire(db, sql) : StatementCache::Uncached(db, sql);
    int rc = StepNonQuery(stmt.get());
    if (rc != SQLITE_DONE) ThrowStep(db, rc, sql);
  }
  return sqlite3_changes(db);
}

SQLiteValue SQLiteCommand::ExecuteScalar() {
  TimeWatchScope timing(*m_conn);
  CachedStatement stmt = Prepare();
  int rc = sqlite3_step(stmt.get());
  // A NULL in the first row and a result without rows both come back as absent; ExecuteQuery can
  // tell them apart.
  if (rc == SQLITE_ROW) return SQLiteBasic::ReadColumn(stmt.get(), 0);
  if (rc == SQLITE_DONE) return std::monostate{};
  SQLiteBasic::Throw(m_conn->Handle(), rc, m_commandText);
}

QueryData SQLiteCommand::ExecuteQuery() {
  TimeWatchScope timing(*m_conn);
  CachedStatement stmt = Prepare();
  const int cols = sqlite3_column_count(stmt.get());
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(cols));
  // Names are read before the first step, so a result without rows still has its columns.
  for (int c = 0; c < cols; ++c) names.push_back(SQLiteBasic::ColumnName16(stmt.get(), c));
  QueryData data(std::move(names));
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    // Created with the first row, which keeps Data absent for an empty result.
    if (!data.Data) data.Data.emplace();
    QueryData::Row row;
    row.reserve(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) row.push_back(SQLiteBasic::ReadColumn(stmt.get(), c));
    data.Data->push_back(std::move(row));
    ++data.Rows;
  }
  // An error halfway discards the rows already read; a caller gets a complete result or an
  // exception.
  if (rc != SQLITE_DONE) SQLiteBasic::Throw(m_conn->Handle(), rc, m_commandText);
  return data;
}

}  // namespace SQLiteHelper
