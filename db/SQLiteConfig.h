// How a connection opens a database: path, open flags, encryption key, key callbacks and the
// library's file-system layer, plus carried date-time settings. Immutable after construction.
// The key is a secret: nothing here or above ever logs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "db/SQLiteBasic.h"
#include "db/SQLiteResult.h"

namespace SQLiteHelper {

class SQLiteConnection;

enum class DateTimeStyle : int32_t { None = 0, RoundtripKind = 128 };

// Absent, a passphrase (the library derives the page key from it), or a 32-byte raw key.
using SQLiteKey = std::variant<std::monostate, std::string, Blob>;
using KeyAction = std::function<void(SQLiteConnection&)>;

class SQLiteConfig {
 public:
  static constexpr const char* DateTimeSqliteDefaultFormat = "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fff";
  static constexpr SQLiteOpenFlags DefaultOpenFlags = SQLiteOpenFlags::ReadWrite | SQLiteOpenFlags::Create;

  SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks);
  SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks, SQLiteKey key, KeyAction preKeyAction,
               KeyAction postKeyAction, std::optional<std::string> vfsName);
  SQLiteConfig(std::string databasePath, SQLiteOpenFlags openFlags, bool storeDateTimeAsTicks, SQLiteKey key,
               KeyAction preKeyAction, KeyAction postKeyAction, std::optional<std::string> vfsName,
               std::string dateTimeStringFormat = DateTimeSqliteDefaultFormat, bool storeTimeSpanAsTicks = true);

  // The path and the flags as "path_0000000X" (flags in 8 upper-case hex digits).
  std::string UniqueKey() const;
  const std::string& DatabasePath() const { return m_databasePath; }
  bool StoreDateTimeAsTicks() const { return m_storeDateTimeAsTicks; }
  bool StoreTimeSpanAsTicks() const { return m_storeTimeSpanAsTicks; }
  const std::string& DateTimeStringFormat() const { return m_dateTimeStringFormat; }
  SQLiteHelper::DateTimeStyle DateTimeStyle() const { return m_dateTimeStyle; }
  const SQLiteKey& Key() const { return m_key; }
  SQLiteOpenFlags OpenFlags() const { return m_openFlags; }
  const KeyAction& PreKeyAction() const { return m_preKeyAction; }
  const KeyAction& PostKeyAction() const { return m_postKeyAction; }
  const std::optional<std::string>& VfsName() const { return m_vfsName; }

 private:
  std::string m_databasePath;
  SQLiteOpenFlags m_openFlags;
  bool m_storeDateTimeAsTicks;
  bool m_storeTimeSpanAsTicks;
  std::string m_dateTimeStringFormat;
  SQLiteHelper::DateTimeStyle m_dateTimeStyle;
  SQLiteKey m_key;
  KeyAction m_preKeyAction;
  KeyAction m_postKeyAction;
  std::optional<std::string> m_vfsName;
};

}  // namespace SQLiteHelper
