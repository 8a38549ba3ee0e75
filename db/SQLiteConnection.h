// One open database file: its handle, key, busy timeout, transaction depth and savepoints,
// prepared-statement cache, backup and closing. Used from one thread at a time; the depth is
// still changed only atomically. Never reopened once closed.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/SQLiteBasic.h"
#include "db/SQLiteConfig.h"
#include "db/StatementCache.h"

namespace SQLiteHelper {

class SQLiteConnection {
 public:
  static constexpr sqlite3* NullHandle = nullptr;
  static constexpr sqlite3_backup* NullBackupHandle = nullptr;

  // Not open.
  SQLiteConnection();
  explicit SQLiteConnection(const std::string& databasePath);
  SQLiteConnection(const std::string& databasePath, SQLiteOpenFlags openFlags);
  // The password is a text key (a passphrase, or the raw form "x'<64 hex digits>'").
  SQLiteConnection(const std::string& databasePath, const std::string& password);
  // Opens, applies the key and reads the schema once, so that a wrong key or a file that is not
  // a database fails here (NonDBFile, Corrupt) and not at the first statement. On any failure
  // the handle is closed and the error propagates.
  explicit SQLiteConnection(const SQLiteConfig& conf);
  ~SQLiteConnection();
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;

  void SetKey(std::string_view key);
  // A 32-byte raw key.
  void SetKey(std::span<const std::byte> key);
  // SQL string literal: quotes doubled, between single quotes; absent gives NULL.
  static std::string Quote(std::optional<std::string_view> unsafeString);
  static std::vector<char> GetNullTerminatedUtf8(std::string_view s);

  std::chrono::milliseconds BusyTimeout() const { return m_busyTimeout; }
  void SetBusyTimeout(std::chrono::milliseconds timeout);

  void EnableWriteAheadLogging();
  // The library is built without extension loading: always raises std::logic_error.
  void EnableLoadExtension(bool enabled);

  void EnableTimeWatch();
  void StartTimeWatch();
  void StopTimeWatch();
  int64_t ElapsedMilliseconds() const { return m_elapsedMilliseconds; }

  bool IsOpen() const { return m_handle != nullptr; }
  bool IsInTransaction() const { return m_transactionDepth.load() > 0; }
  int TransactionDepth() const { return m_transactionDepth.load(); }

  void BeginTransaction();
  void Commit();
  void Rollback() { RollbackTo(std::nullopt, false); }
  void RollbackTo(std::optional<std::string_view> savepoint, bool noThrow = false);
  std::string SaveTransactionPoint();
  void Release(std::string_view savepoint);
  void RunInTransaction(const std::function<void()>& action);

  void Backup(const std::string& destinationDatabasePath, const std::string& databaseName = "main");

  // Closes, raising SQLiteException on failure; the handle is gone either way.
  void Close();
  void Dispose() { Close(); }

  sqlite3* Handle() const { return m_handle.get(); }
  const std::string& DatabasePath() const { return m_databasePath; }
  int LibVersionNumber() const { return m_libVersionNumber; }
  const std::string& DateTimeStringFormat() const { return m_dateTimeStringFormat; }
  SQLiteHelper::DateTimeStyle DateTimeStyle() const { return m_dateTimeStyle; }
  StatementCache& Statements() { return m_statements; }

 private:
  void Open(const SQLiteConfig& conf);
  void ApplyKeyStatement(const std::string& sql);
  void VerifyReadable();
  void ExecuteSavepointRule(std::string_view command, std::optional<std::string_view> savepoint);
  void DisposeQuietly() noexcept;

  std::chrono::milliseconds m_busyTimeout{0};
  std::atomic<int32_t> m_transactionDepth{0};
  std::minstd_rand m_rand;
  DatabaseHandle m_handle;
  // Declared after the handle: destroyed first, so every statement is finalized before the close.
  StatementCache m_statements;
  std::string m_databasePath;
  int m_libVersionNumber = 0;
  std::string m_dateTimeStringFormat = SQLiteConfig::DateTimeSqliteDefaultFormat;
  SQLiteHelper::DateTimeStyle m_dateTimeStyle = DateTimeStyle::None;
  std::optional<std::chrono::steady_clock::time_point> m_timeWatchStart;
  bool m_timeWatchEnabled = false;
  int64_t m_elapsedMilliseconds = 0;
};

}  // namespace SQLiteHelper
