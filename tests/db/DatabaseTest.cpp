// The script facade on real encrypted files: results instead of errors, the fixed log texts,
// the crash-watch record, tables, transactions, and what happens to unreadable files.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "protect/ProtectSettings.h"
#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

using gorse::test::DatabaseFixture;
using gorse::test::kOtherRawKey;
using gorse::test::kRawKey;

class DatabaseTest : public DatabaseFixture {
 protected:
  std::shared_ptr<SQLiteDatabase> Make(const std::string& name = "game.db") {
    auto db = SQLiteDatabase::Create(name);
    EXPECT_TRUE(db->IsOpen()) << m_log.All();
    return db;
  }
  int64_t Count(SQLiteDatabase& db, const std::string& table) {
    auto q = db.Query("SELECT count(*) FROM " + table);
    return q ? std::get<int64_t>(q->GetData(0, 0)) : -1;
  }
  std::string SchemaSql(SQLiteDatabase& db, const std::string& table) {
    auto q = db.Query("SELECT sql FROM sqlite_master WHERE name = :n", {db.CreateTextParameter(":n", table)});
    return q && q->Rows == 1 ? std::get<std::string>(q->GetData(0, 0)) : std::string();
  }
  const std::vector<ColumnInfo> kItems = {{"id", "INTEGER", true}, {"name", "TEXT", false}};
};

TEST_F(DatabaseTest, CreateOpensUnderTheWritableDirectory) {
  auto db = Make();
  EXPECT_EQ(db->DatabasePath(), (m_dir.path() / "game.db").string());
  EXPECT_TRUE(db->CreateTable("items", kItems));
  EXPECT_TRUE(std::filesystem::exists(PathOf("game.db")));
  EXPECT_TRUE(m_log.Errors().empty()) << m_log.All();
}

TEST_F(DatabaseTest, CreateRefusesNamesThatLeaveTheDirectory) {
  for (const char* bad : {"../escape.db", "sub/x.db", "..", "a..b.db", "", "/abs.db"}) {
    m_log.Clear();
    auto db = SQLiteDatabase::Create(bad);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->IsOpen()) << bad;
    EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Open database failed: ")) << bad << m_log.All();
    EXPECT_EQ(db->Execute("CREATE TABLE t(a)"), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "escape.db"));
}

TEST_F(DatabaseTest, ExecuteQueryAndParameters) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  EXPECT_EQ(db->Execute("INSERT INTO items VALUES(:id, :name)",
                        {db->CreateInt64Parameter(":id", 1), db->CreateTextParameter(":name", "sword")}),
            1);
  EXPECT_EQ(db->Execute("INSERT INTO items VALUES(:id, :name)",
                        {db->CreateInt32Parameter(":id", 2), db->CreateNullParameter(":name")}),
            1);
  auto q = db->Query("SELECT id, name FROM items ORDER BY id");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Rows, 2);
  EXPECT_EQ(q->Names, (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(std::get<std::string>(q->GetData(0, 1)), "sword");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q->GetData(1, 1)));
  auto row = q->GetRow(0);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(row[0]), 1);
  // Rows changed is what Execute answers.
  EXPECT_EQ(db->Execute("UPDATE items SET name = 'x'"), 2);
  auto none = db->Query("SELECT id FROM items WHERE id = 99");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Rows, 0);
  EXPECT_FALSE(none->Data);
  EXPECT_EQ(none->Names, (std::vector<std::string>{"id"}));
  auto p = db->CreateRealParameter("@r", 1.5);
  EXPECT_EQ(p->Type(), SQLiteParameterType::Real);
  EXPECT_EQ(p->Name(), "@r");
  p->SetName("@s");
  EXPECT_EQ(p->Name(), "@s");
  EXPECT_EQ(db->CreateBlobParameter(":b", Blob{})->Type(), SQLiteParameterType::Blob);
  EXPECT_TRUE(m_log.Errors().empty()) << m_log.All();
}

TEST_F(DatabaseTest, FailuresAreResultsWithFixedLogTexts) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  db->Execute("INSERT INTO items VALUES(1, 'a')");
  // Execute of a SELECT that yields rows.
  EXPECT_EQ(db->Execute("SELECT * FROM items"), -1);
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Execute command SELECT * FROM items failed: ")) << m_log.All();
  // Bad SQL in a query.
  EXPECT_FALSE(db->Query("SELEC id FROM items"));
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Query command SELEC id FROM items failed: ")) << m_log.All();
  // A second statement is refused, not silently dropped.
  EXPECT_EQ(db->Execute("INSERT INTO items VALUES(2, 'b'); DELETE FROM items"), -1);
  EXPECT_EQ(Count(*db, "items"), 1);
  // Absent parameters from scripts.
  EXPECT_EQ(db->Execute("INSERT INTO items VALUES(:id, 'c')", {nullptr}), -1);
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Execute command INSERT INTO items VALUES(:id, 'c') failed: "
                                         "parameter #1 is absent"))
      << m_log.All();
  // Every failure also lands in the crash-watch record.
  EXPECT_NE(m_monitor.exceptionDetailStr.find("****\n[DB]: Execute command SELECT * FROM items failed: "),
            std::string::npos);
  EXPECT_NE(m_monitor.exceptionDetailStr.find("****\n[DB]: Query command SELEC id FROM items failed: "),
            std::string::npos);
  EXPECT_EQ(m_monitor.exceptionDetailCount, 0);
}

TEST_F(DatabaseTest, TransactionCommitRollbackAndScriptError) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  EXPECT_TRUE(db->Transaction([&] { return db->Execute("INSERT INTO items VALUES(1, 'a')") == 1; }));
  EXPECT_EQ(Count(*db, "items"), 1);
  EXPECT_FALSE(db->Transaction([&] {
    db->Execute("INSERT INTO items VALUES(2, 'b')");
    return false;
  }));
  EXPECT_EQ(Count(*db, "items"), 1);
  EXPECT_TRUE(m_log.Errors().empty()) << "a false return is not a failure: " << m_log.All();
  EXPECT_FALSE(db->Transaction([&]() -> bool {
    db->Execute("INSERT INTO items VALUES(3, 'c')");
    throw std::runtime_error("attempt to index a nil value");
  }));
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Transaction failed: attempt to index a nil value")) << m_log.All();
  EXPECT_EQ(Count(*db, "items"), 1);
  EXPECT_FALSE(db->Connection().IsInTransaction());
  // The next transaction is normal.
  EXPECT_TRUE(db->Transaction([&] { return db->Execute("INSERT INTO items VALUES(4, 'd')") == 1; }));
  EXPECT_EQ(Count(*db, "items"), 2);
  // A nested transaction is refused; the outer one carries on.
  EXPECT_TRUE(db->Transaction([&] {
    EXPECT_FALSE(db->Transaction([] { return true; }));
    return db->Execute("INSERT INTO items VALUES(5, 'e')") == 1;
  }));
  EXPECT_EQ(Count(*db, "items"), 3);
  EXPECT_FALSE(db->Transaction(nullptr));
  // Closing inside the function loses the transaction: reported as a failure.
  EXPECT_FALSE(db->Transaction([&] {
    db->Execute("INSERT INTO items VALUES(6, 'f')");
    db->Close();
    return true;
  }));
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Transaction failed: the database was closed inside the transaction"))
      << m_log.All();
}

TEST_F(DatabaseTest, CreateTableTextAndSyncTable) {
  auto db = Make();
  EXPECT_TRUE(db->SyncTable("items", kItems));  // missing: created
  EXPECT_EQ(SchemaSql(*db, "items"),
            "CREATE TABLE \"items\" (\"id\" INTEGER NOT NULL, \"name\" TEXT, PRIMARY KEY (\"id\"))");
  db->Execute("INSERT INTO items VALUES(1, 'kept')");
  // Same columns: nothing runs.
  m_log.Clear();
  EXPECT_TRUE(db->SyncTable("items", kItems));
  // A new non-key column is added, existing data stays.
  auto more = kItems;
  more.push_back({"level", "INTEGER", false});
  more.push_back({"note", "TEXT", false});
  EXPECT_TRUE(db->SyncTable("items", more));
  auto q = db->Query("SELECT id, name, level, note FROM items");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->Rows, 1);
  EXPECT_EQ(std::get<std::string>(q->GetData(0, 1)), "kept");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q->GetData(0, 2)));
  EXPECT_TRUE(m_log.Errors().empty()) << m_log.All();
}

TEST_F(DatabaseTest, SyncTableRefusesWhatItCannotDo) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  std::string before = SchemaSql(*db, "items");
  struct Case {
    const char* what;
    std::vector<ColumnInfo> columns;
  };
  const std::vector<Case> cases = {
      {"table column missing from the list", {{"id", "INTEGER", true}}},
      {"type spelled differently", {{"id", "integer", true}, {"name", "TEXT", false}}},
      {"new primary-key column", {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"k2", "TEXT", true}}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(db->SyncTable("items", c.columns)) << c.what;
    EXPECT_EQ(SchemaSql(*db, "items"), before) << c.what;
  }
}

TEST_F(DatabaseTest, IdentifiersAreValidatedNeverSpliced) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  db->Execute("INSERT INTO items VALUES(1, 'precious')");
  struct Case {
    std::string table;
    std::vector<ColumnInfo> columns;
  };
  const std::vector<Case> cases = {
      {"items; DROP TABLE items", kItems},
      {"it\"ems", kItems},
      {"items' OR '1'='1", kItems},
      {"x", {{"a) ; DROP TABLE items; --", "TEXT", false}}},
      {"x", {{"a", "TEXT); DROP TABLE items; --", false}}},
      {"x", {{"a", "TEXT'", false}}},
      {"x", {{"a b", "TEXT", false}}},
      {"x", {}},
      {"", kItems},
  };
  for (const auto& c : cases) {
    m_log.Clear();
    EXPECT_FALSE(db->CreateTable(c.table, c.columns)) << c.table;
    EXPECT_FALSE(db->SyncTable(c.table, c.columns)) << c.table;
    EXPECT_FALSE(m_log.Errors().empty()) << c.table;
  }
  EXPECT_EQ(Count(*db, "items"), 1);
  // Keywords and declared types with sizes are fine, because identifiers are quoted.
  EXPECT_TRUE(db->CreateTable("order", {{"group", "VARCHAR(16)", true}, {"v", "DOUBLE PRECISION", false},
                                        {"d", "DECIMAL(10, 2)", false}, {"w", "", false}}))
      << m_log.All();
  EXPECT_TRUE(db->SyncTable("order", {{"group", "VARCHAR(16)", true}, {"v", "DOUBLE PRECISION", false},
                                      {"d", "DECIMAL(10, 2)", false}, {"w", "", false}}))
      << m_log.All();
  EXPECT_TRUE(SQLiteDatabase::IsPlainIdentifier("名前"));
  EXPECT_FALSE(SQLiteDatabase::IsPlainIdentifier("1abc"));
  EXPECT_TRUE(SQLiteDatabase::IsPlainTypeName("INTEGER DEFAULT -1"));
  EXPECT_FALSE(SQLiteDatabase::IsPlainTypeName("TEXT  X"));
  EXPECT_FALSE(SQLiteDatabase::IsPlainTypeName("INT(1) X"));
}

TEST_F(DatabaseTest, AfterCloseEverythingFailsWithLogs) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("items", kItems));
  db->Close();
  EXPECT_FALSE(db->IsOpen());
  m_log.Clear();
  EXPECT_EQ(db->Execute("INSERT INTO items VALUES(1, 'a')"), -1);
  EXPECT_FALSE(db->Query("SELECT 1"));
  EXPECT_FALSE(db->Transaction([] { return true; }));
  EXPECT_FALSE(db->CreateTable("t", kItems));
  EXPECT_FALSE(db->SyncTable("t", kItems));
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Execute command INSERT INTO items VALUES(1, 'a') failed: "
                                         "database is not open"))
      << m_log.All();
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Query command SELECT 1 failed: ")) << m_log.All();
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Transaction failed: ")) << m_log.All();
  db->Close();  // closing a closed database does nothing
}

TEST_F(DatabaseTest, FileIsReallyEncrypted) {
  auto db = Make();
  ASSERT_TRUE(db->CreateTable("very_visible_table", {{"marker_column", "TEXT", false}}));
  db->Execute("INSERT INTO very_visible_table VALUES('plain_marker_text')");
  db->Close();
  auto bytes = engine::ReadFileText(PathOf("game.db")).value();
  EXPECT_GT(bytes.size(), 0u);
  for (const char* plain : {"SQLite format 3", "very_visible_table", "marker_column", "plain_marker_text"}) {
    EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
  }
}

TEST_F(DatabaseTest, WrongKeyMovesTheFileAsideAndStartsFresh) {
  {
    auto db = Make();
    ASSERT_TRUE(db->CreateTable("items", kItems));
    db->Execute("INSERT INTO items VALUES(1, 'made with the other key')");
  }
  auto original = engine::ReadFileBytes(PathOf("game.db")).value();
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, kOtherRawKey);
  m_log.Clear();
  auto db = Make();
  EXPECT_TRUE(db->IsOpen());
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Open database failed: ")) << m_log.All();
  EXPECT_NE(m_log.All().find("kept aside as"), std::string::npos) << m_log.All();
  auto q = db->Query("SELECT count(*) FROM sqlite_master");
  ASSERT_TRUE(q);
  EXPECT_EQ(std::get<int64_t>(q->GetData(0, 0)), 0) << "fresh, empty database";
  // The old file is kept, byte for byte.
  auto copies = engine::QuarantinedCopies(PathOf("game.db"));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(engine::ReadFileBytes(copies[0]).value(), original);
  EXPECT_EQ(m_log.All().find(kOtherRawKey.substr(2, 16)), std::string::npos) << "keys never logged";
  EXPECT_EQ(m_log.All().find(kRawKey.substr(2, 16)), std::string::npos) << "keys never logged";
}

TEST_F(DatabaseTest, RandomBytesAreMovedAsideBesideOlderCopies) {
  std::string noise(8192, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  ASSERT_TRUE(engine::WriteFileAtomic(PathOf("game.db.corrupt-100"), std::string_view("older copy")));
  ASSERT_TRUE(engine::WriteFileAtomic(PathOf("game.db.corrupt"), std::string_view("copy from an older release")));
  ASSERT_TRUE(engine::WriteFileAtomic(PathOf("game.db"), noise));
  // A stale journal beside it must not be played into the fresh database (the library may
  // already drop an invalid one while probing; either way it is gone from beside the new file).
  ASSERT_TRUE(engine::WriteFileAtomic(PathOf("game.db-journal"), std::string_view("stale journal")));
  auto db = Make();
  EXPECT_TRUE(db->CreateTable("items", kItems));
  auto copies = engine::QuarantinedCopies(PathOf("game.db"));
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(engine::ReadFileText(copies[0]).value(), noise);  // newest first
  EXPECT_EQ(engine::ReadFileText(copies[1]).value(), "older copy");
  EXPECT_EQ(engine::ReadFileText(PathOf("game.db.corrupt")).value(), "copy from an older release");  // not ours to prune
  EXPECT_FALSE(std::filesystem::exists(PathOf("game.db-journal")));
}

TEST_F(DatabaseTest, PlaintextDatabaseIsNotReadAsOurs) {
  {
    SQLiteConnection plain(PathOf("game.db").string());
    SQLiteCommand(plain, "CREATE TABLE t(a)").ExecuteNonQuery();
  }
  auto db = Make();
  EXPECT_EQ(engine::QuarantinedCopies(PathOf("game.db")).size(), 1u);
}

TEST_F(DatabaseTest, OpenFailureThatIsNotAboutTheKeyKeepsTheFile) {
  // A directory where the file should be: cannot open, nothing is moved or deleted.
  std::filesystem::create_directory(PathOf("dir.db"));
  auto db = SQLiteDatabase::Create("dir.db");
  EXPECT_FALSE(db->IsOpen());
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("dir.db")));
  EXPECT_TRUE(engine::QuarantinedCopies(PathOf("dir.db")).empty());
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Open database failed: ")) << m_log.All();
}

TEST_F(DatabaseTest, ExceptionMonitorRecordsOnlyWhenRegistered) {
  ExceptionMonitor::RecordDBException("a");
  ExceptionMonitor::RecordDBException("b");
  EXPECT_EQ(m_monitor.exceptionDetailStr, "****\na****\nb");
  EXPECT_EQ(m_monitor.exceptionDetailCount, 0);
  EXPECT_EQ(m_monitor.totalExceptionCount, 0);
  m_monitor.ResetExceptionDetail();
  EXPECT_EQ(m_monitor.exceptionDetailStr, "");
  {
    // The first registered monitor keeps the records; a later one stays unregistered.
    ExceptionMonitor later;
    later.Register();
    ExceptionMonitor::RecordDBException("c");
    EXPECT_EQ(later.exceptionDetailStr, "");
    EXPECT_EQ(m_monitor.exceptionDetailStr, "****\nc");
  }
  EXPECT_EQ(ExceptionMonitor::Get(), &m_monitor);
  // Bounded: the oldest records go first.
  std::string big(1000, 'x');
  for (int i = 0; i < 400; ++i) ExceptionMonitor::RecordDBException(big);
  EXPECT_LE(m_monitor.exceptionDetailStr.size(), ExceptionMonitor::kMaxDetailBytes);
  EXPECT_EQ(m_monitor.exceptionDetailStr.rfind("****\n", 0), 0u);
}

// The real passphrase path: the scrambler key as the password (PBKDF2 at every open).
TEST_F(DatabaseTest, DefaultPasswordIsTheScramblerKey) {
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, "");
  EXPECT_EQ(SQLiteDatabase::Password(), ProtectSettings::CryptKey());
  {
    auto db = Make("pass.db");
    ASSERT_TRUE(db->CreateTable("items", kItems));
    db->Execute("INSERT INTO items VALUES(1, 'a')");
  }
  {
    SQLiteConnection direct(PathOf("pass.db").string(), ProtectSettings::CryptKey());
    EXPECT_EQ(std::get<int64_t>(SQLiteCommand(direct, "SELECT count(*) FROM items").ExecuteScalar()), 1);
  }
  auto db = Make("pass.db");
  EXPECT_EQ(Count(*db, "items"), 1);
  EXPECT_EQ(m_log.All().find(ProtectSettings::CryptKey()), std::string::npos);
  EXPECT_TRUE(engine::QuarantinedCopies(PathOf("pass.db")).empty());
}

}  // namespace
}  // namespace SQLiteHelper
