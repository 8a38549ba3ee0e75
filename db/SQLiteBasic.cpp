/*
 * Turns the library's raw calls into owned statements, C++ values and exceptions. Prepare2
 * compiles a text and uses TailIsEmpty to make sure nothing meaningful follows the first
 * statement, while Throw builds the exception from the handle's state. The column readers copy
 * data out, so their results outlive the next step of the statement. The bind helpers return the
 * library's code and leave it to the caller to raise it.
 */
#include "db/SQLiteBasic.h"

#include <cstring>

namespace SQLiteHelper {

namespace {

// Semicolons count as blank, so the common tail of "SELECT 1;;" is settled without another
// compile.
bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != ';') return false;
  }
  return true;
}

// Walks what follows the first statement: the library compiles blanks, comments and lone
// semicolons to no statement at all; anything else is a second statement.
bool TailIsEmpty(sqlite3* db, const char* tail, const char* end) {
  while (tail < end) {
    if (IsBlank(std::string_view(tail, static_cast<size_t>(end - tail)))) return true;
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next);
    StatementHandle stmt(raw);
    // A compiled statement or a syntax error both mean real text. The check on next guarantees
    // progress, so the loop cannot spin on one position.
    if (rc != SQLITE_OK || stmt || next == nullptr || next <= tail) return false;
    tail = next;
  }
  return true;
}

}  // namespace

StatementHandle SQLiteBasic::Prepare2(sqlite3* db, std::string_view sql) {
  if (db == nullptr) throw SQLiteException(Result::Misuse, "database is not open", std::string(sql));
  // The library takes the length as an int; a larger size would be cut by the cast below.
  if (sql.size() > static_cast<size_t>(INT32_MAX)) throw SQLiteException(Result::TooBig, "SQL text too long");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  StatementHandle stmt(raw);
  if (rc != SQLITE_OK) Throw(db, rc, sql);
  if (!stmt) throw SQLiteException(Result::Misuse, "no SQL statement in the text", std::string(sql));
  const char* end = sql.data() + sql.size();
  // For "SELECT 1; SELECT 2" the tail is " SELECT 2", which compiles to a statement, so the whole
  // text is refused before anything has run.
  if (tail != nullptr && tail < end && !TailIsEmpty(db, tail, end)) {
    throw SQLiteException(Result::Error, "only one SQL statement may be given; text after the first was refused",
                          std::string(sql));
  }
  return stmt;
}

std::string SQLiteBasic::GetErrMsg(sqlite3* db) {
  const char* msg = sqlite3_errmsg(db);
  return msg ? std::string(msg) : std::string("out of memory");
}

void SQLiteBasic::Throw(sqlite3* db, int code, std::string_view sql) {
  std::string message = db ? GetErrMsg(db) : std::string(sqlite3_errstr(code));
  int extended = db ? sqlite3_extended_errcode(db) : code;
  // The handle's code can be stale when the failure came from elsewhere (a bind, say).
  if ((extended & 0xff) != (code & 0xff)) {
    extended = code;
    message = sqlite3_errstr(code);
  }
  throw SQLiteException(PrimaryResult(code), std::move(message), std::string(sql), extended);
}

std::string SQLiteBasic::ColumnName16(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  return name ? std::string(name) : std::string();
}

std::string SQLiteBasic::ColumnString(sqlite3_stmt* stmt, int index) {
  // The text must be fetched before its length: the call may convert the value to UTF-8, and the
  // byte count then refers to the converted form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  int bytes = sqlite3_column_bytes(stmt, index);
  if (text == nullptr || bytes <= 0) return {};
  return std::string(text, static_cast<size_t>(bytes));
}

Blob SQLiteBasic::ColumnByteArray(sqlite3_stmt* stmt, int index) {
  const void* data = sqlite3_column_blob(stmt, index);
  int bytes = sqlite3_column_bytes(stmt, index);
  Blob out;
  // The library returns a null pointer for a zero-length blob; the result is then an empty Blob,
  // which still differs from the absent value used for NULL.
  if (bytes > 0 && data != nullptr) {
    out.resize(static_cast<size_t>(bytes));
    std::memcpy(out.data(), data, out.size());
  }
  return out;
}

SQLiteValue SQLiteBasic::ReadColumn(sqlite3_stmt* stmt, int index) {
  // The type is asked first because the library leaves it undefined once a reader has converted
  // the value.
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT: return ColumnString(stmt, index);
    case SQLITE_BLOB: return ColumnByteArray(stmt, index);
    default: return std::monostate{};
  }
}

int SQLiteBasic::BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  // A non-null pointer even for "" so the value is an empty text, not NULL.
  static const char kEmpty[] = "";
  return sqlite3_bind_text64(stmt, index, text.empty() ? kEmpty : text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

int SQLiteBasic::BindBlob(sqlite3_stmt* stmt, int index, std::span<const std::byte> bytes) {
  // A zero-length blob stays a blob (zeroblob(0)), not NULL.
  if (bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
  return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

}  // namespace SQLiteHelper
