// Guards the SQLCipher build itself: the codec is compiled in and a keyed database is
// really encrypted on disk (a build without the codec accepts the key and writes plaintext).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "platform/engine/Files.h"
#include "tests/support/TempDir.h"

namespace {

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

TEST(SqlcipherBuild, CipherVersionAnswers) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << "no codec compiled in";
  // The text belongs to the statement and must be copied before finalize releases it.
  std::string version = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  EXPECT_EQ(version.rfind("4.5.5", 0), 0u) << version;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(SqlcipherBuild, KeyedDatabaseIsNotPlaintextAndNeedsTheKey) {
  gorse::test::TempDir dir;
  std::string path = (dir / "secret.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The key has to be set before anything touches the database's pages, so it comes ahead of the
  // first CREATE TABLE.
  ASSERT_EQ(Exec(db, "PRAGMA key = 'correct horse';"), SQLITE_OK);
  ASSERT_EQ(Exec(db, "CREATE TABLE very_visible_table(name TEXT); "
                     "INSERT INTO very_visible_table VALUES('plain_marker_text');"),
            SQLITE_OK);
  sqlite3_close(db);

  auto bytes = engine::ReadFileText(path).value();
  // An empty file would pass all three searches below without proving anything.
  ASSERT_GT(bytes.size(), 0u);
  // An unencrypted SQLite file begins with this header text.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("very_visible_table"), std::string::npos);
  EXPECT_EQ(bytes.find("plain_marker_text"), std::string::npos);

  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(Exec(db, "PRAGMA key = 'wrong';"), SQLITE_OK) << "the key pragma itself always succeeds";
  // The key is first put to use when a page is read, so a wrong one shows up at this query as "not
  // a database".
  EXPECT_EQ(Exec(db, "SELECT count(*) FROM sqlite_master;"), SQLITE_NOTADB);
  sqlite3_close(db);
}

}  // namespace
