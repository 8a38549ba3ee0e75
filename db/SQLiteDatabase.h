// The database facade that scripts use: opens (and, when the file cannot be read with the key,
// recreates) an encrypted database under the writable directory, creates and syncs tables,
// runs statements, queries and transactions. No failure escapes: each is logged, appended to
// the crash-watch record, and returned as false, -1 or absent. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/ColumnInfo.h"
#include "db/QueryData.h"
#include "db/SQLiteCommand.h"
#include "db/SQLiteConnection.h"
#include "db/SQLiteParameter.h"

namespace SQLiteHelper {

class SQLiteDatabase {
 public:
  // Override of the database password (environment GORSE_DB_PASSWORD or the settings file).
  // Normally unset: the password is then the scrambler key, one value for both.
  static constexpr std::string_view kPasswordSettingName = "DB_PASSWORD";
  // The text key handed to the connection. A secret: never logged.
  static std::string Password();

  // The database at the writable directory + fileName. A name that is not a plain file name
  // (path separators, "..") is refused: the result is a database that is not open.
  static std::shared_ptr<SQLiteDatabase> Create(std::string_view fileName);

  // Opens; when the file is verifiably not a database under the key (NonDBFile, or Corrupt on
  // the first read) it is moved aside to "<path>.corrupt" and a fresh database is opened. Any
  // other failure (busy, permissions, I/O, full disk) leaves the file untouched and closed.
  explicit SQLiteDatabase(const std::string& databasePath);
  // The same with a password of the caller's instead of Password() (tools, fuzzing; "" opens
  // without encryption).
  SQLiteDatabase(const std::string& databasePath, std::string password);
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  bool Open(const std::string& databasePath);
  SQLiteCommand& GetCommand(std::string_view sql, const ParameterList& parameters);

  bool CreateTable(std::string_view tableName, const std::vector<ColumnInfo>& columns);
  bool SyncTable(std::string_view tableName, const std::vector<ColumnInfo>& columns);
  int Execute(std::string_view sql, const ParameterList& parameters = {});
  std::optional<QueryData> Query(std::string_view sql, const ParameterList& parameters = {});
  // Errors of the function must be thrown as exceptions; the transaction is rolled back.
  bool Transaction(const std::function<bool()>& function);
  bool IsOpen() const;
  void Close();

  SQLiteParameterPtr CreateNullParameter(std::string name) const;
  SQLiteParameterPtr CreateInt64Parameter(std::string name, int64_t value) const;
  SQLiteParameterPtr CreateInt32Parameter(std::string name, int32_t value) const;
  SQLiteParameterPtr CreateRealParameter(std::string name, double value) const;
  SQLiteParameterPtr CreateTextParameter(std::string name, std::optional<std::string> value) const;
  SQLiteParameterPtr CreateBlobParameter(std::string name, std::optional<Blob> value) const;

  SQLiteConnection& Connection() { return *m_connection; }
  const std::string& DatabasePath() const { return m_databasePath; }

  // The rules the facade applies before a name or type becomes part of SQL text.
  static bool IsPlainIdentifier(std::string_view name);
  static bool IsPlainTypeName(std::string_view type);

 private:
  struct ClosedTag {};
  explicit SQLiteDatabase(ClosedTag);
  void OpenOrRecreate(const std::string& databasePath);
  bool MoveAside(const std::string& path);
  bool CheckColumns(std::string_view operation, std::string_view tableName, const std::vector<ColumnInfo>& columns);

  std::string m_databasePath;
  std::unique_ptr<SQLiteConnection> m_connection;
  std::unique_ptr<SQLiteCommand> m_command;  // bound to *m_connection; reset with it
  std::optional<Result> m_lastOpenFailure;
  std::optional<std::string> m_password;  // set: overrides Password()
};

}  // namespace SQLiteHelper
