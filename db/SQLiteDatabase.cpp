/*
 * Opens a SQLite file and runs SQL on it through one connection and one reusable command. The path
 * constructors call Open, and when the file proves unreadable it is moved aside before a single
 * further Open. CreateTable and SyncTable check names and types first, because these cannot be
 * bound as parameters and go into the SQL as text; the statements then run through Execute or
 * Query. Exceptions caught there, and in Transaction and Close, pass through Fail and become a
 * return value.
 */
#include "db/SQLiteDatabase.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "boot/core/ErrorReport.h"
#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "platform/engine/Log.h"
#include "platform/engine/Quarantine.h"
#include "protect/ProtectSettings.h"

namespace SQLiteHelper {

namespace {

// Every failure of the facade goes to the log and to the crash-watch record with one text.
void Fail(const std::string& text) {
  engine::Log::Error(text);
  ErrorReport::RecordDBException(text);
}

// Uses the bare message because Execute and Query already print the statement, which what() would
// repeat.
std::string Describe(const std::exception& e) {
  if (const auto* sqlite = dynamic_cast<const SQLiteException*>(&e)) return sqlite->Message();
  return e.what();
}

std::string AsText(const SQLiteValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// Embedded quotes are not doubled, so pass only names that IsPlainIdentifier accepted. Quoting
// lets a keyword such as order be a name.
std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  out.append(name);
  out.push_back('"');
  return out;
}

// Takes unsigned char because a signed char would make UTF-8 bytes from 0x80 up negative and fail
// the test.
bool IsWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// SyncTable reads name and type by position, 0 and 1. A missing table yields no rows, its cue to
// create one.
constexpr std::string_view kSchemaQuery =
    "SELECT    p.name AS NAME,    p.type AS TYPE FROM    sqlite_master m LEFT OUTER JOIN    "
    "pragma_table_info(m.name) p ON    p.name <> m.name WHERE    m.type = 'table' AND    m.name = :tableName";

}  // namespace

std::string SQLiteDatabase::Password() {
  std::string override = Settings::Instance().GetSecret(kPasswordSettingName, "");
  if (!override.empty()) return override;
  return ProtectSettings::CryptKey();
}

std::shared_ptr<SQLiteDatabase> SQLiteDatabase::Create(std::string_view fileName) {
  if (!PathHelper::IsPlainFileName(fileName)) {
    Fail(fmt::format("[DB]: Open database failed: refused database file name \"{}\" (it must be a plain file "
                     "name without path separators or \"..\")",
                     fileName));
    // The tagged constructor is private and out of reach of make_shared, hence the plain new.
    return std::shared_ptr<SQLiteDatabase>(new SQLiteDatabase(ClosedTag{}));
  }
  return std::make_shared<SQLiteDatabase>(PathHelper::GetWritablePath() + std::string(fileName));
}

SQLiteDatabase::SQLiteDatabase(ClosedTag) : m_connection(std::make_unique<SQLiteConnection>()) {}

SQLiteDatabase::SQLiteDatabase(const std::string& databasePath) { OpenOrRecreate(databasePath); }

SQLiteDatabase::SQLiteDatabase(const std::string& databasePath, std::string password)
    : m_password(std::move(password)) {
  OpenOrRecreate(databasePath);
}

void SQLiteDatabase::OpenOrRecreate(const std::string& databasePath) {
  if (Open(databasePath)) return;
  const bool notADatabase =
      m_lastOpenFailure && (*m_lastOpenFailure == Result::NonDBFile || *m_lastOpenFailure == Result::Corrupt);
  std::error_code ec;
  if (notADatabase && std::filesystem::exists(databasePath, ec) && MoveAside(databasePath)) {
    Open(databasePath);
  }
}

// Members are destroyed in reverse order of declaration, so m_command goes before the connection
// it is bound to.
SQLiteDatabase::~SQLiteDatabase() = default;

bool SQLiteDatabase::MoveAside(const std::string& path) {
  // The journals belong to the unreadable file: a hot journal left beside the fresh database
  // would be played back into it.
  engine::QuarantineResult q = engine::Quarantine(path, {.companions = {"-journal", "-wal"}});
  if (!q.moved) {
    Fail(fmt::format("[DB]: Open database failed: cannot move unreadable database {} aside: {}", path, q.error));
    return false;
  }
  // The shared-memory index is rebuilt from the file; a stale one must not meet the fresh file.
  std::error_code shmEc;
  // Reached only after a successful move, so a database left in place keeps its index.
  std::filesystem::remove(path + "-shm", shmEc);
  std::string text =
      fmt::format("[DB]: Database {} cannot be read with the key; kept aside as {}", path, q.aside.string());
  engine::Log::Warning(text);
  ErrorReport::RecordDBException(text);
  for (const auto& gone : q.removed) engine::Log::Infof("[DB]: removed an older set-aside copy {}", gone.string());
  return true;
}

bool SQLiteDatabase::Open(const std::string& databasePath) {
  // The command goes first because it refers to the connection. The earlier database is given up
  // even if the new open fails.
  m_command.reset();
  m_connection.reset();
  m_databasePath = databasePath;
  m_lastOpenFailure.reset();
  try {
    // Copied, not moved: OpenOrRecreate may call Open again and needs m_password intact.
    std::string password = m_password ? *m_password : Password();
    SQLiteKey key;
    if (!password.empty()) key = std::move(password);
    m_connection = std::make_unique<SQLiteConnection>(
        SQLiteConfig(databasePath, SQLiteConfig::DefaultOpenFlags, false, std::move(key), {}, {}, std::nullopt));
    m_connection->EnableTimeWatch();
    return true;
  } catch (const std::exception& e) {
    // OpenOrRecreate decides from this code whether to move the file aside; an exception that is
    // not an SQLiteException counts as Error, which leaves the file alone.
    if (const auto* sqlite = dynamic_cast<const SQLiteException*>(&e)) m_lastOpenFailure = sqlite->GetResult();
    else m_lastOpenFailure = Result::Error;
    // Replaces the null left by the reset with an unopened connection, so later calls can still
    // dereference m_connection.
    m_connection = std::make_unique<SQLiteConnection>();
    Fail(fmt::format("[DB]: Open database failed: {}", e.what()));
    return false;
  }
}

// The returned reference is the one shared command: the next GetCommand, Execute or Query changes
// its SQL and parameters, and Open destroys it.
SQLiteCommand& SQLiteDatabase::GetCommand(std::string_view sql, const ParameterList& parameters) {
  if (m_command) {
    m_command->SetCommandAndParameters(sql, parameters);
  } else {
    m_command = std::make_unique<SQLiteCommand>(*m_connection, std::string(sql), parameters);
  }
  return *m_command;
}

// The limit of 128 counts bytes, not characters. "col_1" passes, while "1col" and "a b" fail.
bool SQLiteDatabase::IsPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 128 || !IsWordStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!IsWordChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Parses left to right with one index i, which must end at n. For "DECIMAL(10, 2)" the loop stops
// at 7, the bracketed part reads 10 and 2, and i ends at 14, the full size. An empty type passes,
// as 0 == 0.
bool SQLiteDatabase::IsPlainTypeName(std::string_view type) {
  // Words and numbers separated by single blanks, optionally one "(n)" or "(n, m)" at the end:
  // every declared type of SQLite's grammar, and nothing that can end the column list.
  if (type.size() > 128) return false;
  size_t i = 0;
  const size_t n = type.size();
  auto number = [&] {
    size_t start = i;
    if (i < n && (type[i] == '+' || type[i] == '-')) ++i;
    size_t digits = i;
    while (i < n && (IsDigit(static_cast<unsigned char>(type[i])) || type[i] == '.')) ++i;
    // With no digit or dot after the optional sign, i returns to start, so a lone "-" stays
    // unread; the comma expression then yields false.
    return i > digits || (i = start, false);
  };
  auto blanks = [&] {
    while (i < n && type[i] == ' ') ++i;
  };
  while (i < n) {
    if (IsWordStart(static_cast<unsigned char>(type[i]))) {
      while (i < n && IsWordChar(static_cast<unsigned char>(type[i]))) ++i;
    } else if (!number()) {
      break;
    }
    // A blank must lead to something: "INT " is refused, while "VARCHAR (10)" goes round once more
    // and leaves the loop at the parenthesis.
    if (i < n && type[i] == ' ') {
      ++i;
      if (i >= n || type[i] == ' ') return false;
    } else {
      break;
    }
  }
  if (i < n && type[i] == '(') {
    ++i;
    blanks();
    if (!number()) return false;
    blanks();
    if (i < n && type[i] == ',') {
      ++i;
      blanks();
      if (!number()) return false;
      blanks();
    }
    if (i >= n || type[i] != ')') return false;
    ++i;
  }
  return i == n;
}

bool SQLiteDatabase::CheckColumns(std::string_view operation, std::string_view tableName,
                                  const std::vector<ColumnInfo>& columns) {
  auto refuse = [&](std::string_view what, std::string_view value) {
    Fail(fmt::format("[DB]: {} {} refused: {} \"{}\" is not a plain identifier", operation, tableName, what, value));
    return false;
  };
  if (!IsPlainIdentifier(tableName)) return refuse("table name", tableName);
  if (columns.empty()) {
    Fail(fmt::format("[DB]: {} {} refused: no columns given", operation, tableName));
    return false;
  }
  for (const ColumnInfo& column : columns) {
    if (!IsPlainIdentifier(column.Name)) return refuse("column name", column.Name);
    if (!IsPlainTypeName(column.Type)) return refuse("column type", column.Type);
  }
  return true;
}

// For table t, a key column id INTEGER and a column name TEXT give CREATE TABLE IF NOT EXISTS "t"
// ("id" INTEGER NOT NULL, "name" TEXT, PRIMARY KEY ("id")). An existing table is not compared with
// the list; SyncTable does that.
bool SQLiteDatabase::CreateTable(std::string_view tableName, const std::vector<ColumnInfo>& columns) {
  if (!CheckColumns("CreateTable", tableName, columns)) return false;
  std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(tableName) + " (";
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& column = columns[i];
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(column.Name);
    sql += ' ';
    sql += column.Type;
    if (column.PrimaryKey) {
      // An ordinary SQLite table can accept NULL in a primary-key column unless NOT NULL is
      // declared.
      sql += " NOT NULL";
      keys.push_back(column.Name);
    }
  }
  if (!keys.empty()) {
    sql += ", PRIMARY KEY (";
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += QuoteIdentifier(keys[i]);
    }
    sql += ")";
  }
  sql += ")";
  return Execute(sql) != -1;
}

// The comparisons all come before the first ALTER, so a refused list leaves the table as it was.
// Columns are matched by name, in any order.
bool SQLiteDatabase::SyncTable(std::string_view tableName, const std::vector<ColumnInfo>& columns) {
  if (!CheckColumns("SyncTable", tableName, columns)) return false;
  auto existing = Query(kSchemaQuery, {CreateTextParameter(":tableName", std::string(tableName))});
  if (!existing) return false;
  if (existing->Rows == 0) return CreateTable(tableName, columns);

  std::vector<bool> present(columns.size(), false);
  for (int32_t r = 0; r < existing->Rows; ++r) {
    std::string name = AsText(existing->GetData(r, 0));
    std::string type = AsText(existing->GetData(r, 1));
    size_t found = columns.size();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].Name == name) {
        found = i;
        break;
      }
    }
    if (found == columns.size()) {
      Fail(fmt::format("[DB]: SyncTable {} failed: the table has column {} that the list does not describe",
                       tableName, name));
      return false;
    }
    if (columns[found].Type != type) {
      Fail(fmt::format("[DB]: SyncTable {} failed: column {} is declared {} in the table, not {}", tableName, name,
                       type, columns[found].Type));
      return false;
    }
    present[found] = true;
  }

  std::vector<std::string> statements;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (present[i]) continue;
    // SQLite's ALTER TABLE ADD COLUMN rejects primary-key columns, so this stops before any
    // statement runs.
    if (columns[i].PrimaryKey) {
      Fail(fmt::format("[DB]: SyncTable {} failed: primary-key column {} cannot be added", tableName,
                       columns[i].Name));
      return false;
    }
    statements.push_back("ALTER TABLE " + QuoteIdentifier(tableName) + " ADD COLUMN " +
                         QuoteIdentifier(columns[i].Name) + " " + columns[i].Type);
  }
  if (statements.empty()) return true;
  // A -1 from any statement makes the function return false, which rolls back the columns already
  // added.
  return Transaction([&] {
    for (const std::string& statement : statements) {
      if (Execute(statement) == -1) return false;
    }
    return true;
  });
}

int SQLiteDatabase::Execute(std::string_view sql, const ParameterList& parameters) {
  try {
    return GetCommand(sql, parameters).ExecuteNonQuery();
  } catch (const std::exception& e) {
    Fail(fmt::format("[DB]: Execute command {} failed: {}", sql, Describe(e)));
    return -1;
  }
}

// An absent result means failure; a query that matched nothing returns data with Rows at 0, a
// difference SyncTable depends on.
std::optional<QueryData> SQLiteDatabase::Query(std::string_view sql, const ParameterList& parameters) {
  try {
    return GetCommand(sql, parameters).ExecuteQuery();
  } catch (const std::exception& e) {
    Fail(fmt::format("[DB]: Query command {} failed: {}", sql, Describe(e)));
    return std::nullopt;
  }
}

// False from the function is a plain rollback and is not logged; an exception is rolled back,
// logged and also ends as false. An empty function object rolls back.
bool SQLiteDatabase::Transaction(const std::function<bool()>& function) {
  try {
    m_connection->BeginTransaction();
    bool commit = false;
    try {
      commit = function ? function() : false;
    } catch (...) {
      // noThrow is set so that a failing rollback does not replace the exception being rethrown.
      m_connection->RollbackTo(std::nullopt, true);
      throw;
    }
    // Closing the database inside the function rolled the transaction back: not a success.
    if (!m_connection->IsOpen()) {
      // Caught by the handler below, so it is logged and the caller gets false whatever the
      // function returned.
      throw SQLiteException(Result::Misuse, "the database was closed inside the transaction");
    }
    if (commit) {
      m_connection->Commit();
      return true;
    }
    m_connection->RollbackTo(std::nullopt);
    return false;
  } catch (const std::exception& e) {
    Fail(fmt::format("[DB]: Transaction failed: {}", e.what()));
  } catch (...) {
    Fail("[DB]: Transaction failed: unknown error");
  }
  return false;
}

bool SQLiteDatabase::IsOpen() const { return m_connection && m_connection->IsOpen(); }

void SQLiteDatabase::Close() {
  if (!IsOpen()) return;
  try {
    m_connection->Close();
  } catch (const std::exception& e) {
    Fail(fmt::format("[DB]: Close failed: {}", e.what()));
  }
}

// These factories use no connection, so they also work while the database is closed.
SQLiteParameterPtr SQLiteDatabase::CreateNullParameter(std::string name) const {
  return std::make_shared<SQLiteNullParameter>(std::move(name));
}
SQLiteParameterPtr SQLiteDatabase::CreateInt64Parameter(std::string name, int64_t value) const {
  return std::make_shared<SQLiteInt64Parameter>(std::move(name), value);
}
SQLiteParameterPtr SQLiteDatabase::CreateInt32Parameter(std::string name, int32_t value) const {
  return std::make_shared<SQLiteInt32Parameter>(std::move(name), value);
}
SQLiteParameterPtr SQLiteDatabase::CreateRealParameter(std::string name, double value) const {
  return std::make_shared<SQLiteRealParameter>(std::move(name), value);
}
SQLiteParameterPtr SQLiteDatabase::CreateTextParameter(std::string name, std::optional<std::string> value) const {
  return std::make_shared<SQLiteTextParameter>(std::move(name), std::move(value));
}
SQLiteParameterPtr SQLiteDatabase::CreateBlobParameter(std::string name, std::optional<Blob> value) const {
  return std::make_shared<SQLiteBlobParameter>(std::move(name), std::move(value));
}

}  // namespace SQLiteHelper
