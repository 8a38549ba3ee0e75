/*
 * Opens and keys a database, keeps track of transaction nesting, and copies or closes the file.
 * Open must run in a fixed order: handle, pre-key callback, key, post-key callback, then a first
 * read that proves the key. Transactions and savepoints share one atomic depth counter, and each
 * savepoint's name carries the depth to return to. The transaction methods change that counter
 * around statements run through SQLiteCommand, so counter and library state have to be kept in
 * step on every error path.
 */
#include "db/SQLiteConnection.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "db/SQLiteCommand.h"

namespace SQLiteHelper {

namespace {

SQLiteConfig PlainConfig(const std::string& path, SQLiteOpenFlags flags, SQLiteKey key) {
  return SQLiteConfig(path, flags, false, std::move(key), {}, {}, std::nullopt);
}

// Errors after which the library may have rolled back the whole transaction by itself, not just
// the failed statement. Callers then end the transaction completely instead of stepping back one
// level.
bool RollsBackWholeTransaction(Result result) {
  return result == Result::Busy || result == Result::NoMem || result == Result::Interrupt ||
         result == Result::IOError || result == Result::Full;
}

}  // namespace

SQLiteConnection::SQLiteConnection() : m_rand(std::random_device{}()) {}

SQLiteConnection::SQLiteConnection(const std::string& databasePath)
    : SQLiteConnection(PlainConfig(databasePath, SQLiteConfig::DefaultOpenFlags, {})) {}

SQLiteConnection::SQLiteConnection(const std::string& databasePath, SQLiteOpenFlags openFlags)
    : SQLiteConnection(PlainConfig(databasePath, openFlags, {})) {}

SQLiteConnection::SQLiteConnection(const std::string& databasePath, const std::string& password)
    : SQLiteConnection(PlainConfig(databasePath, SQLiteConfig::DefaultOpenFlags, password)) {}

// A destructor does not run for an object whose constructor threw, so a partly opened connection
// is closed here before the error goes on.
SQLiteConnection::SQLiteConnection(const SQLiteConfig& conf) : m_rand(std::random_device{}()) {
  try {
    Open(conf);
  } catch (...) {
    DisposeQuietly();
    throw;
  }
}

SQLiteConnection::~SQLiteConnection() { DisposeQuietly(); }

void SQLiteConnection::Open(const SQLiteConfig& conf) {
  if (conf.DatabasePath().empty()) throw std::logic_error("DatabasePath must be specified");
  m_databasePath = conf.DatabasePath();
  m_libVersionNumber = SQLiteBasic::LibVersionNumber();

  std::vector<char> path = GetNullTerminatedUtf8(m_databasePath);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.data(), &raw, static_cast<int>(conf.OpenFlags()),
                           conf.VfsName() ? conf.VfsName()->c_str() : nullptr);
  // The library hands out a handle even when the open fails; it must be closed as well.
  m_handle.reset(raw);
  if (rc != SQLITE_OK) {
    // The handle is null only when the library could not allocate one; the code's general text is
    // used then.
    std::string detail = raw ? SQLiteBasic::GetErrMsg(raw) : std::string(sqlite3_errstr(rc));
    throw SQLiteException(PrimaryResult(rc),
                          fmt::format("Could not open database file: {} ({}): {}", m_databasePath,
                                      ResultName(PrimaryResult(rc)), detail),
                          {}, raw ? sqlite3_extended_errcode(raw) : rc);
  }
  // From here on calls return extended codes, such as 517 instead of 5, which is why codes go
  // through PrimaryResult before they become a Result.
  sqlite3_extended_result_codes(m_handle.get(), 1);
  m_dateTimeStringFormat = conf.DateTimeStringFormat();
  m_dateTimeStyle = conf.DateTimeStyle();
  // Set before the callbacks, so a callback can still choose another timeout.
  SetBusyTimeout(std::chrono::seconds(1));

  if (conf.PreKeyAction()) conf.PreKeyAction()(*this);
  // An absent key matches neither branch and no key statement is sent.
  if (const auto* text = std::get_if<std::string>(&conf.Key())) {
    SetKey(std::string_view(*text));
  } else if (const auto* bytes = std::get_if<Blob>(&conf.Key())) {
    SetKey(std::span<const std::byte>(*bytes));
  }
  // Runs before the first page is read, which is when SQLCipher still accepts cipher settings that
  // must follow the key.
  if (conf.PostKeyAction()) conf.PostKeyAction()(*this);
  VerifyReadable();
}

// A failure can show up as an exception from compiling or as a code from stepping. Both are
// gathered into the same three variables, so the caller sees one kind of error, with the path in
// it.
void SQLiteConnection::VerifyReadable() {
  // The key pragma accepts any key; only the first page read tells a wrong key or a damaged
  // file (NonDBFile, Corrupt) from a good one. Compiling already reads the schema.
  const std::string_view sql = "SELECT count(*) FROM sqlite_master";
  int rc = SQLITE_ROW;
  int extended = SQLITE_OK;
  std::string message;
  try {
    CachedStatement stmt = StatementCache::Uncached(m_handle.get(), sql);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) {
      // Read while the statement is still alive, since finalizing it could change the handle's
      // error state.
      extended = sqlite3_extended_errcode(m_handle.get());
      message = SQLiteBasic::GetErrMsg(m_handle.get());
    }
  } catch (const SQLiteException& e) {
    rc = static_cast<int>(e.GetResult());
    extended = e.ExtendedCode();
    message = e.Message();
  }
  if (rc == SQLITE_ROW) return;
  throw SQLiteException(PrimaryResult(rc),
                        fmt::format("Could not read database file: {} ({}): {}", m_databasePath,
                                    ResultName(PrimaryResult(rc)), message),
                        {}, extended);
}

void SQLiteConnection::ApplyKeyStatement(const std::string& sql) {
  // The statement text holds the key: it is never cached, and a failure reports the library's
  // message without the text.
  try {
    SQLiteCommand::ExecuteNonQuery(*this, sql, false);
  } catch (const SQLiteException& e) {
    throw SQLiteException(e.GetResult(), fmt::format("Could not apply the key: {}", e.Message()), "pragma key = ...",
                          e.ExtendedCode());
  }
}

void SQLiteConnection::SetKey(std::string_view key) {
  // Quoting doubles apostrophes, so a passphrase containing one cannot end the literal early.
  std::string sql = "pragma key = " + Quote(key);
  ApplyKeyStatement(sql);
  std::fill(sql.begin(), sql.end(), '\0');
}

// Sends the bytes as 64 hex digits in the form "x'...'", which SQLCipher uses as the key itself
// without deriving one from a passphrase. The byte 0xA7 is split into 10 and 7 and becomes "A7".
void SQLiteConnection::SetKey(std::span<const std::byte> key) {
  if (key.size() != 32) throw std::invalid_argument("Key must be 32 bytes (256-bit) (Parameter 'key')");
  std::string sql = "pragma key = \"x'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::byte b : key) {
    sql.push_back(kHex[static_cast<unsigned>(b) >> 4]);
    sql.push_back(kHex[static_cast<unsigned>(b) & 0xF]);
  }
  sql += "'\"";
  ApplyKeyStatement(sql);
  std::fill(sql.begin(), sql.end(), '\0');
}

// Makes an SQL text literal: it's becomes 'it''s'. An absent value becomes the bare word NULL,
// whereas an empty string becomes two apostrophes.
std::string SQLiteConnection::Quote(std::optional<std::string_view> unsafeString) {
  if (!unsafeString) return "NULL";
  std::string out;
  out.reserve(unsafeString->size() + 2);
  out.push_back('\'');
  for (char c : *unsafeString) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::vector<char> SQLiteConnection::GetNullTerminatedUtf8(std::string_view s) {
  std::vector<char> out(s.begin(), s.end());
  out.push_back('\0');
  return out;
}

// Open applies its own one-second value, so a timeout given earlier does not last. Values are
// clamped to the int range the library takes, and anything negative becomes 0, which turns waiting
// off.
void SQLiteConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  m_busyTimeout = timeout;
  if (IsOpen()) {
    auto ms = timeout.count();
    if (ms > INT32_MAX) ms = INT32_MAX;
    if (ms < 0) ms = 0;
    sqlite3_busy_timeout(m_handle.get(), static_cast<int>(ms));
  }
}

void SQLiteConnection::EnableWriteAheadLogging() {
  SQLiteCommand command(*this, "PRAGMA journal_mode=WAL");
  command.ExecuteScalar();
}

// Throws for either argument.
void SQLiteConnection::EnableLoadExtension(bool) {
  throw std::logic_error("extension loading is not built into this SQLCipher library");
}

void SQLiteConnection::EnableTimeWatch() { m_timeWatchEnabled = true; }

void SQLiteConnection::StartTimeWatch() {
  if (m_timeWatchEnabled) m_timeWatchStart = std::chrono::steady_clock::now();
}

// Clearing the start makes a second stop without a start do nothing, and the last measured time
// stays available. Fractions are cut off: 1.9 ms is stored as 1.
void SQLiteConnection::StopTimeWatch() {
  if (!m_timeWatchEnabled || !m_timeWatchStart) return;
  auto elapsed = std::chrono::steady_clock::now() - *m_timeWatchStart;
  m_elapsedMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  m_timeWatchStart.reset();
}

void SQLiteConnection::BeginTransaction() {
  int32_t expected = 0;
  // Swaps 0 for 1 in one atomic step, so of two simultaneous calls just one gets through. An open
  // savepoint also makes the depth non-zero and blocks a begin.
  if (!m_transactionDepth.compare_exchange_strong(expected, 1)) {
    throw std::logic_error("Cannot begin a transaction while already in a transaction.");
  }
  try {
    SQLiteCommand::ExecuteNonQuery(*this, "begin transaction");
  } catch (const SQLiteException& e) {
    if (RollsBackWholeTransaction(e.GetResult())) RollbackTo(std::nullopt, true);
    // The begin statement failed, so no transaction of ours is open: the depth must return to
    // 0 whatever the code, or every later transaction of this connection would be refused.
    m_transactionDepth.store(0);
    throw;
  } catch (...) {
    m_transactionDepth.store(0);
    throw;
  }
}

void SQLiteConnection::Commit() {
  // Taking the depth down to 0 first makes a commit without a transaction, or a second commit, a
  // silent no-op.
  if (m_transactionDepth.exchange(0) == 0) return;
  try {
    SQLiteCommand::ExecuteNonQuery(*this, "commit");
  } catch (...) {
    try {
      // Autocommit 0 means the transaction survived the failed commit, as it can after Busy. It is
      // rolled back to match the depth of 0, and the commit's own error is what the caller gets.
      if (IsOpen() && sqlite3_get_autocommit(m_handle.get()) == 0) SQLiteCommand::ExecuteNonQuery(*this, "rollback");
    } catch (...) {
    }
    throw;
  }
}

// Without a savepoint name the whole transaction is rolled back, or nothing happens at depth 0.
// With noThrow set, errors are swallowed so that a caller already handling an exception can
// rethrow its own.
void SQLiteConnection::RollbackTo(std::optional<std::string_view> savepoint, bool noThrow) {
  try {
    if (!savepoint || savepoint->empty()) {
      if (m_transactionDepth.exchange(0) > 0) SQLiteCommand::ExecuteNonQuery(*this, "rollback");
    } else {
      ExecuteSavepointRule("rollback to ", savepoint);
    }
  } catch (...) {
    if (!noThrow) throw;
  }
}

// The part after "D" is the depth before this savepoint: the first one at depth 0 might be
// "S4711D0", the next "S82D1". The random part makes equal names at one level unlikely. Outside a
// transaction, a savepoint opens one itself.
std::string SQLiteConnection::SaveTransactionPoint() {
  int32_t depth = ++m_transactionDepth;
  std::uniform_int_distribution<int> dist(0, 32766);
  std::string name = fmt::format("S{}D{}", dist(m_rand), depth - 1);
  try {
    SQLiteCommand::ExecuteNonQuery(*this, "savepoint " + name);
  } catch (const SQLiteException& e) {
    // When the whole transaction is lost the depth goes to 0; any other failure just takes back
    // the increment above.
    if (RollsBackWholeTransaction(e.GetResult())) {
      RollbackTo(std::nullopt, true);
    } else {
      --m_transactionDepth;
    }
    throw;
  } catch (...) {
    --m_transactionDepth;
    throw;
  }
  return name;
}

// Reads the target depth out of the name and refuses names that do not fit the current state. At
// depth 2, "S17D1" has its "D" at position 3 and level 1, so the depth becomes 1; "S17D2" is
// refused because 2 is not below 2.
void SQLiteConnection::ExecuteSavepointRule(std::string_view command, std::optional<std::string_view> savepoint) {
  auto invalid = [] {
    return std::invalid_argument(
        "savePoint is not valid, and should be the result of a call to SaveTransactionPoint. (Parameter 'savePoint')");
  };
  if (!savepoint) throw invalid();
  size_t d = savepoint->find('D');
  // At least one character must stand between the first letter and "D", and at least one after it;
  // "S4D0" is the shortest form that passes.
  if (d == std::string_view::npos || d < 2 || d + 1 >= savepoint->size()) throw invalid();
  std::string_view digits = savepoint->substr(d + 1);
  int32_t level = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  // Requiring the parse to end at the last character rejects names such as "S17D1x".
  if (ec != std::errc() || end != digits.data() + digits.size() || level < 0 || level >= m_transactionDepth.load()) {
    throw invalid();
  }
  m_transactionDepth.store(level);
  std::string sql(command);
  sql += *savepoint;
  SQLiteCommand::ExecuteNonQuery(*this, sql);
}

// Releasing the outermost savepoint commits when no "begin" came before it, so Busy can surface
// here just as in a commit.
void SQLiteConnection::Release(std::string_view savepoint) {
  try {
    ExecuteSavepointRule("release ", savepoint);
  } catch (const SQLiteException& e) {
    if (e.GetResult() == Result::Busy) {
      try {
        SQLiteCommand::ExecuteNonQuery(*this, "rollback");
      } catch (...) {
      }
      // The whole transaction is gone, so is every savepoint of it.
      m_transactionDepth.store(0);
    }
    throw;
  }
}

// The action signals failure by throwing; a normal return releases the savepoint. Calls can be
// nested, and an inner release makes nothing permanent until the outermost one is released.
void SQLiteConnection::RunInTransaction(const std::function<void()>& action) {
  try {
    std::string savepoint = SaveTransactionPoint();
    action();
    Release(savepoint);
  } catch (...) {
    Rollback();
    throw;
  }
}

void SQLiteConnection::Backup(const std::string& destinationDatabasePath, const std::string& databaseName) {
  if (!IsOpen()) throw SQLiteException(Result::Misuse, "database is not open");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open(destinationDatabasePath.c_str(), &raw);
  // Owned before the check, because a failed open can still hand out a handle. It is declared
  // ahead of the backup, which must be finished before its destination closes.
  DatabaseHandle destination(raw);
  if (rc != SQLITE_OK) throw SQLiteException(PrimaryResult(rc), "Failed to open destination database");
  {
    BackupHandle backup(sqlite3_backup_init(destination.get(), databaseName.c_str(), m_handle.get(),
                                            databaseName.c_str()));
    if (!backup) {
      throw std::runtime_error(fmt::format("Failed to create backup: {}", SQLiteBasic::GetErrMsg(destination.get())));
    }
    // A negative page count copies everything in one call.
    sqlite3_backup_step(backup.get(), -1);
  }
  // Leaving the scope finished the backup, and that stores the outcome of the copy in the
  // destination handle. Read any earlier, this code could miss a failure.
  rc = sqlite3_errcode(destination.get());
  if (rc != SQLITE_OK) {
    throw SQLiteException(PrimaryResult(rc), SQLiteBasic::GetErrMsg(destination.get()), {},
                          sqlite3_extended_errcode(destination.get()));
  }
}

void SQLiteConnection::Close() {
  if (!m_handle) return;
  // Cached statements go first, since they belong to the handle about to be closed.
  m_statements.Clear();
  m_transactionDepth.store(0);
  // Ownership is given up before closing, so the smart pointer cannot close the same handle again,
  // even when an exception follows.
  sqlite3* raw = m_handle.release();
  // The number means version 3.7.13; sqlite3_close_v2 arrived with the release after it.
  int rc = m_libVersionNumber > 3007013 ? sqlite3_close_v2(raw) : sqlite3_close(raw);
  if (rc != SQLITE_OK) {
    // The message is gone with the handle; the code's text is what is left.
    throw SQLiteException(PrimaryResult(rc), sqlite3_errstr(rc));
  }
}

// Used by the destructor and the failed constructor, where an exception from Close would end the
// program or hide the first error.
void SQLiteConnection::DisposeQuietly() noexcept {
  try {
    Close();
  } catch (...) {
  }
}

}  // namespace SQLiteHelper
