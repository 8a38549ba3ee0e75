/*
 * Repairs a database whose last write was cut short by letting the library roll the journal back,
 * but tries this on a temporary copy first. Recover leaves at once when there is no journal, then
 * opens the copy read-write, which triggers the playback, and runs two integrity checks on it.
 * Only a clean trial leads to the same open and checks on the real file. Library exceptions and
 * file errors from these steps become an Outcome with a message, so a caller has one Report to
 * look at.
 */
#include "db/HotJournal.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "db/SQLiteCommand.h"
#include "db/SQLiteConfig.h"
#include "db/SQLiteConnection.h"
#include "db/SQLiteException.h"

namespace SQLiteHelper {
namespace {

namespace fs = std::filesystem;

// Removes the directory and both copies on every return path. The error code overload keeps the
// destructor from throwing when something cannot be deleted.
struct TempDir {
  fs::path path;
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

std::unique_ptr<SQLiteConnection> OpenReadWrite(const std::string& path, const std::string& password) {
  // ReadWrite without Create: a missing file makes the open fail instead of leaving a new, empty
  // database behind.
  SQLiteConfig config(path, SQLiteOpenFlags::ReadWrite, false, password, {}, {}, std::nullopt);
  return std::make_unique<SQLiteConnection>(config);  // reading the schema plays the journal back
}

// Empty when both checks pass; else the first problem found.
std::string Problems(SQLiteConnection& conn) {
  SQLiteCommand cipher(conn, "PRAGMA cipher_integrity_check");
  QueryData pages = cipher.ExecuteQuery();
  if (pages.Rows > 0) {
    const SQLiteValue first = pages.GetData(0, 0);
    const auto* text = std::get_if<std::string>(&first);
    return fmt::format("{}{}", text ? *text : "a page failed its HMAC check",
                       pages.Rows > 1 ? fmt::format(" (and {} more)", pages.Rows - 1) : "");
  }
  // Here success is a row too: exactly one, holding "ok".
  SQLiteCommand integrity(conn, "PRAGMA integrity_check");
  QueryData result = integrity.ExecuteQuery();
  const SQLiteValue first = result.Rows > 0 ? result.GetData(0, 0) : SQLiteValue{};
  const auto* text = std::get_if<std::string>(&first);
  if (result.Rows == 1 && text && *text == "ok") return {};
  return text ? *text : "integrity_check failed";
}

// A wrong key turns the first page into noise, which looks the same to the library as a file that
// is no database or is damaged.
bool IsKeyFailure(const SQLiteException& e) {
  return e.GetResult() == Result::NonDBFile || e.GetResult() == Result::Corrupt;
}

}  // namespace

std::string HotJournal::JournalPath(const std::string& databasePath) { return databasePath + "-journal"; }

bool HotJournal::Present(const std::string& databasePath) {
  std::error_code ec;
  const fs::path journal = JournalPath(databasePath);
  // The trailing !ec matters: a failing file_size returns the largest unsigned value, which would
  // pass the "> 0" test.
  return fs::is_regular_file(journal, ec) && fs::file_size(journal, ec) > 0 && !ec;
}

HotJournal::Report HotJournal::Recover(const std::string& databasePath, const std::string& password) {
  if (!Present(databasePath))
    return {Outcome::NothingToDo, fmt::format("{} has no journal to play back; nothing to recover", databasePath)};

  // The rehearsal: a wrong key or a journal that does not belong must not touch the file.
  TempDir temp;
  std::string pattern = (fs::temp_directory_path() / "gorse-recover-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (!::mkdtemp(pattern.data())) return {Outcome::Failed, "cannot make a temporary directory for the trial run"};
  temp.path = pattern;
  const fs::path copy = temp.path / "copy.db";
  std::error_code ec;
  fs::copy_file(databasePath, copy, ec);
  // The journal is found by name alone, so the copy needs its own as "copy.db-journal". Skipping
  // this after a failed first copy keeps the first error in ec.
  if (!ec) fs::copy_file(JournalPath(databasePath), JournalPath(copy.string()), ec);
  if (ec) return {Outcome::Failed, fmt::format("cannot copy the file for a trial run: {}", ec.message())};
  try {
    auto trial = OpenReadWrite(copy.string(), password);
    if (std::string problem = Problems(*trial); !problem.empty())
      return {Outcome::Damaged,
              fmt::format("after playing the journal back a copy is still damaged ({}); {} was not changed", problem,
                          databasePath)};
  } catch (const SQLiteException& e) {
    if (IsKeyFailure(e))
      return {Outcome::WrongKey,
              fmt::format("a copy does not open with the configured key after playback: wrong key, or not a database "
                          "encrypted with it ({}); {} was not changed",
                          ResultName(e.GetResult()), databasePath)};
    return {Outcome::Failed, fmt::format("trial run on a copy failed: {}; {} was not changed", e.Message(), databasePath)};
  }

  try {
    auto conn = OpenReadWrite(databasePath, password);
    std::string problem = Problems(*conn);
    // Closed explicitly because Close reports a failure by exception, while the destructor
    // swallows it.
    conn->Close();
    if (!problem.empty()) return {Outcome::Damaged, fmt::format("played back, but the file is damaged: {}", problem)};
  } catch (const SQLiteException& e) {
    return {Outcome::Failed, fmt::format("playing the journal back failed: {}", e.Message())};
  }
  if (Present(databasePath))
    return {Outcome::Failed, fmt::format("{} is still there after the playback: is the game still running and "
                                         "writing the file? Close it and try again",
                                         JournalPath(databasePath))};
  return {Outcome::Recovered,
          fmt::format("recovered {}: the interrupted write was rolled back (journal played back); integrity ok",
                      databasePath)};
}

}  // namespace SQLiteHelper
