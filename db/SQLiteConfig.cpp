/*
 * Builds the settings object that a connection reads when it opens. The two shorter constructors
 * fill in default flags and forward to the longest one, which is the one place where members are
 * set and the date-time style is derived from the format.
 */
#include "db/SQLiteConfig.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace SQLiteHelper {

namespace {
SQLiteHelper::DateTimeStyle StyleFor(const std::string& format) {
  std::string lower = format;
  // Lower-casing makes "O" and "o" equal; both give RoundtripKind, while the default pattern gives
  // None. The unsigned char parameter matters, as tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "o" || lower == "r" ? DateTimeStyle::RoundtripKind : DateTimeStyle::None;
}
}  // namespace

SQLiteConfig::SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks)
    : SQLiteConfig(std::move(databasePath), DefaultOpenFlags, storeDateTimeAsTicks, {}, {}, {}, std::nullopt) {}

SQLiteConfig::SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks, SQLiteKey key,
                           KeyAction preKeyAction, KeyAction postKeyAction, std::optional<std::string> vfsName)
    : SQLiteConfig(std::move(databasePath), DefaultOpenFlags, storeDateTimeAsTicks, std::move(key),
                   std::move(preKeyAction), std::move(postKeyAction), std::move(vfsName)) {}

// The style is computed from the member, because the parameter has been moved from by then. This
// relies on the format being declared before the style in the class.
SQLiteConfig::SQLiteConfig(std::string databasePath, SQLiteOpenFlags openFlags, bool storeDateTimeAsTicks,
                           SQLiteKey key, KeyAction preKeyAction, KeyAction postKeyAction,
                           std::optional<std::string> vfsName, std::string dateTimeStringFormat,
                           bool storeTimeSpanAsTicks)
    : m_databasePath(std::move(databasePath)),
      m_openFlags(openFlags),
      m_storeDateTimeAsTicks(storeDateTimeAsTicks),
      m_storeTimeSpanAsTicks(storeTimeSpanAsTicks),
      m_dateTimeStringFormat(std::move(dateTimeStringFormat)),
      m_dateTimeStyle(StyleFor(m_dateTimeStringFormat)),
      m_key(std::move(key)),
      m_preKeyAction(std::move(preKeyAction)),
      m_postKeyAction(std::move(postKeyAction)),
      m_vfsName(std::move(vfsName)) {}

// Read-write plus create, 2 | 4, turns "a.db" into "a.db_00000006". The key and file-system layer
// are not included, so configurations differing only there share one text.
std::string SQLiteConfig::UniqueKey() const {
  return fmt::format("{}_{:08X}", m_databasePath, static_cast<uint32_t>(m_openFlags));
}

}  // namespace SQLiteHelper
