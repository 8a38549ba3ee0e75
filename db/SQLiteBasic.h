// The thin binding to the SQLCipher C interface: owning handles that close exactly once, and
// the few operations that turn the library's raw results into values and errors. Everything
// above talks to the library through this file. Text is UTF-8 with explicit byte lengths, so
// an embedded U+0000 survives both ways.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/SQLiteException.h"
#include "db/SQLiteResult.h"

namespace SQLiteHelper {

struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
struct BackupFinisher {
  void operator()(sqlite3_backup* backup) const noexcept { sqlite3_backup_finish(backup); }
};

// A null handle means "none". Destruction closes, finalizes or finishes exactly once.
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

using Blob = std::vector<std::byte>;
// A column value: absent (NULL), integer, real, text or bytes.
using SQLiteValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

class SQLiteBasic {
 public:
  static constexpr std::string_view DLL_NAME = "sqlcipher";

  // Compiles the one statement of sql. Raises SQLiteException with the library's message and
  // the SQL text on failure, and also when anything but blanks, comments or ";" follows the
  // first statement (the library would silently ignore it).
  static StatementHandle Prepare2(sqlite3* db, std::string_view sql);

  static std::string GetErrMsg(sqlite3* db);
  // Raises SQLiteException for code with the handle's current message (and sql, if any).
  [[noreturn]] static void Throw(sqlite3* db, int code, std::string_view sql = {});

  static int LibVersionNumber() { return sqlite3_libversion_number(); }

  static std::string ColumnName16(sqlite3_stmt* stmt, int index);
  static std::string ColumnString(sqlite3_stmt* stmt, int index);
  static Blob ColumnByteArray(sqlite3_stmt* stmt, int index);
  static SQLiteValue ReadColumn(sqlite3_stmt* stmt, int index);

  // Text and blobs are copied by the library at once (SQLITE_TRANSIENT).
  static int BindText(sqlite3_stmt* stmt, int index, std::string_view text);
  static int BindBlob(sqlite3_stmt* stmt, int index, std::span<const std::byte> bytes);
};

}  // namespace SQLiteHelper
