// The binding and connection layers on real encrypted files: values, parameters, commands,
// keys, transactions, savepoints, the statement cache, backup and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "db/SQLiteCommand.h"
#include "db/SQLiteConnection.h"
#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

using gorse::test::kOtherRawKey;
using gorse::test::kRawKey;
using gorse::test::TempDir;

// Exercises connections, commands and parameters directly on files in a temporary directory,
// mostly encrypted ones. A typical test opens a connection with OpenRaw, changes data with Exec,
// and reads it with Q or Count. Each of these helpers builds a new command, so compiled statements
// are reused only through the connection's cache. Tests that need special keys, a closed
// connection or an overlapping statement work on the connection or the command themselves. Byte
// strings for blobs are copied by length, so zero bytes inside them survive.
Blob Bytes(std::string_view s) {
  Blob out(s.size());
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

class ConnectionTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "c.db") const { return (m_dir / name).string(); }
  // A second call with the same name reopens the same file and therefore needs the same key.
  std::unique_ptr<SQLiteConnection> OpenRaw(const std::string& name = "c.db", const std::string& key = kRawKey) {
    return std::make_unique<SQLiteConnection>(Path(name), key);
  }
  // Returns the number of changed rows. It throws if the statement yields a row, so a SELECT that
  // finds something belongs in Q.
  int Exec(SQLiteConnection& c, std::string_view sql, ParameterList p = {}) {
    SQLiteCommand cmd(c, std::string(sql), std::move(p));
    return cmd.ExecuteNonQuery();
  }
  QueryData Q(SQLiteConnection& c, std::string_view sql, ParameterList p = {}) {
    SQLiteCommand cmd(c, std::string(sql), std::move(p));
    return cmd.ExecuteQuery();
  }
  // The text goes straight behind FROM, so it may carry a condition as well: "t WHERE a IS NULL"
  // counts just those rows.
  int64_t Count(SQLiteConnection& c, std::string_view table) {
    SQLiteCommand cmd(c, fmt::format("SELECT count(*) FROM {}", table));
    return std::get<int64_t>(cmd.ExecuteScalar());
  }
  // A member of the fixture, so it outlives the connections that are locals of the test bodies;
  // their files are closed before the directory goes.
  TempDir m_dir;
};

TEST(SQLiteResultTest, NamesAndExtendedValues) {
  EXPECT_EQ(ResultName(Result::CannotOpen), "CannotOpen");
  EXPECT_EQ(ResultName(Result::NonDBFile), "NonDBFile");
  // An extended code holds the primary code in its low byte and a detail number above it: 266 = 10
  // + 1 * 256, 2067 = 19 + 8 * 256, 539 = 27 + 2 * 256. PrimaryResult(2067) therefore gives 19,
  // Constraint.
  EXPECT_EQ(static_cast<int>(ExtendedResult::IOErrorRead), 266);
  EXPECT_EQ(static_cast<int>(ExtendedResult::ConstraintUnique), 2067);
  EXPECT_EQ(static_cast<int>(ExtendedResult::NoticeRecoverRollback), 539);
  EXPECT_EQ(PrimaryResult(2067), Result::Constraint);
}

TEST(SQLiteConfigTest, UniqueKeyAndDefaults) {
  SQLiteConfig conf("a.db", false);
  // The key is the path plus the open flags padded to eight digits. 6 is SQLite's read-write (2)
  // combined with create (4); the read-only config below ends in 1.
  EXPECT_EQ(conf.UniqueKey(), "a.db_00000006");
  EXPECT_TRUE(conf.StoreTimeSpanAsTicks());
  EXPECT_EQ(conf.DateTimeStyle(), DateTimeStyle::None);
  // The date format "O" selects RoundtripKind, while a config without a format stays at None.
  SQLiteConfig roundTrip("b.db", SQLiteOpenFlags::ReadOnly, true, {}, {}, {}, std::nullopt, "O");
  EXPECT_EQ(roundTrip.DateTimeStyle(), DateTimeStyle::RoundtripKind);
  EXPECT_EQ(roundTrip.UniqueKey(), "b.db_00000001");
}

TEST_F(ConnectionTest, EveryParameterTypeRoundTrips) {
  auto c = OpenRaw();
  // The columns have no declared type, so SQLite applies no conversion and each value is stored as
  // it was bound.
  Exec(*c, "CREATE TABLE v(n, i32, i64, r, t, t2, b, eb, nt, nb)");
  // The length is passed explicitly; built from the bare literal, the string would stop at the
  // zero byte.
  const std::string textWithNul("a\0b\xE4\xB8\xAD\xF0\x9F\x8C\xB2", 9);
  const std::string nonAscii = "Grüße, 世界";
  ParameterList params = {
      std::make_shared<SQLiteNullParameter>(":n"),
      std::make_shared<SQLiteInt32Parameter>(":i32", INT32_MIN),
      std::make_shared<SQLiteInt64Parameter>(":i64", INT64_MAX),
      std::make_shared<SQLiteRealParameter>(":r", -0.125),
      std::make_shared<SQLiteTextParameter>(":t", textWithNul),
      std::make_shared<SQLiteTextParameter>(":t2", nonAscii),
      std::make_shared<SQLiteBlobParameter>(":b", Bytes(std::string("\0\x01\xFF", 3))),
      std::make_shared<SQLiteBlobParameter>(":eb", Blob{}),
      std::make_shared<SQLiteTextParameter>(":nt", std::nullopt),
      std::make_shared<SQLiteBlobParameter>(":nb", std::nullopt),
  };
  EXPECT_EQ(Exec(*c, "INSERT INTO v VALUES(:n, :i32, :i64, :r, :t, :t2, :b, :eb, :nt, :nb)", params), 1);
  // typeof(eb) tells an empty blob from NULL inside the database, independently of how the wrapper
  // reads it back. The two extra expressions make 12 columns out of 10.
  QueryData q = Q(*c, "SELECT n, i32, i64, r, t, t2, b, eb, nt, nb, typeof(eb), length(t) FROM v");
  ASSERT_EQ(q.Rows, 1);
  ASSERT_EQ(q.Cols, 12);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.GetData(0, 0)));
  // SQLite has a single integer type, so a 32-bit parameter comes back as int64_t.
  EXPECT_EQ(std::get<int64_t>(q.GetData(0, 1)), INT32_MIN);
  EXPECT_EQ(std::get<int64_t>(q.GetData(0, 2)), INT64_MAX);
  // -0.125 is exactly -1/8 in binary, so comparing for equality is sound.
  EXPECT_EQ(std::get<double>(q.GetData(0, 3)), -0.125);
  EXPECT_EQ(std::get<std::string>(q.GetData(0, 4)), textWithNul);
  EXPECT_EQ(std::get<std::string>(q.GetData(0, 5)), nonAscii);
  EXPECT_EQ(std::get<Blob>(q.GetData(0, 6)), Bytes(std::string("\0\x01\xFF", 3)));
  // An empty blob stays a blob of length zero, whereas a parameter made from nullopt reads as
  // monostate, that is NULL.
  EXPECT_EQ(std::get<Blob>(q.GetData(0, 7)), Blob{});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.GetData(0, 8)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.GetData(0, 9)));
  EXPECT_EQ(std::get<std::string>(q.GetData(0, 10)), "blob");
  EXPECT_EQ(q.Names[4], "t");
}

// For a zero-length blob SQLite returns a null data pointer, just as for NULL. The reader has to
// decide by the column's type, not by the pointer.
TEST_F(ConnectionTest, EmptyTextReadsAsEmptyNotAbsent) {
  auto c = OpenRaw();
  QueryData q = Q(*c, "SELECT '', NULL, x''");
  EXPECT_EQ(std::get<std::string>(q.GetData(0, 0)), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.GetData(0, 1)));
  EXPECT_EQ(std::get<Blob>(q.GetData(0, 2)), Blob{});
}

TEST_F(ConnectionTest, NamedAndPositionalParameters) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE p(a, b, c)");
  // Prefixes :, @, $ and numbered ?NNN by name; "" binds at its list position.
  Exec(*c, "INSERT INTO p VALUES(:a, @b, $c)",
       {std::make_shared<SQLiteInt32Parameter>("$c", 3), std::make_shared<SQLiteInt32Parameter>(":a", 1),
        std::make_shared<SQLiteInt32Parameter>("@b", 2)});
  // The list order differs from the numbers on purpose: "?1" carries 5 and lands in column b, "?2"
  // carries 4 and lands in a, giving 4, 5, 6.
  Exec(*c, "INSERT INTO p VALUES(?2, ?1, ?3)",
       {std::make_shared<SQLiteInt32Parameter>("?1", 5), std::make_shared<SQLiteInt32Parameter>("?2", 4),
        std::make_shared<SQLiteInt32Parameter>("?3", 6)});
  // Both "" and "?" count as unnamed and bind at their place in the list, giving 7, 8, 9.
  Exec(*c, "INSERT INTO p VALUES(?, ?, ?)",
       {std::make_shared<SQLiteInt32Parameter>("", 7), std::make_shared<SQLiteInt32Parameter>("?", 8),
        std::make_shared<SQLiteInt32Parameter>("", 9)});
  QueryData q = Q(*c, "SELECT a, b, c FROM p ORDER BY a");
  ASSERT_EQ(q.Rows, 3);
  // The three inserts together hold 1 to 9 in reading order; row 1, column 2 is 1 * 3 + 2 + 1 = 6.
  // A value bound to the wrong place breaks the sequence.
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(std::get<int64_t>(q.GetData(r, col)), r * 3 + col + 1);
}

TEST_F(ConnectionTest, ParameterConflictsAndUnusedNames) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE p(a)");
  auto one = std::make_shared<SQLiteInt32Parameter>(":a", 1);
  // The same object given twice claims one index twice. Two separate objects with the same name,
  // as in `alike`, are refused likewise.
  SQLiteCommand twice(*c, "INSERT INTO p VALUES(:a)", {one, one});
  // The inner handler checks the message and rethrows, so that the outer macro can check the type.
  EXPECT_THROW(
      {
        try {
          twice.ExecuteNonQuery();
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "Conflict binding index for SQLiteParameter");
          throw;
        }
      },
      std::logic_error);
  SQLiteCommand alike(*c, "INSERT INTO p VALUES(:a)", {one, std::make_shared<SQLiteInt32Parameter>(":a", 2)});
  EXPECT_THROW(alike.ExecuteNonQuery(), std::logic_error);
  // An unused name is ignored; an absent parameter is an error.
  EXPECT_EQ(Exec(*c, "INSERT INTO p VALUES(:a)", {one, std::make_shared<SQLiteInt32Parameter>(":zzz", 9)}), 1);
  EXPECT_THROW(Exec(*c, "INSERT INTO p VALUES(:a)", {nullptr}), std::invalid_argument);
  // Only the insert with the unused extra name got through; the three refused commands added no
  // row.
  EXPECT_EQ(Count(*c, "p"), 1);
}

TEST_F(ConnectionTest, NonQueryOfSelectAndTrailingStatements) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  Exec(*c, "INSERT INTO t VALUES(1)");
  // A row returned to ExecuteNonQuery would be lost without notice, so it is reported as an error
  // that carries Result::Row.
  try {
    Exec(*c, "SELECT a FROM t");
    FAIL() << "a row must fail";
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::Row);
  }
  // A SELECT without rows passes. It does not alter sqlite3_changes, so the result is the count
  // left by the last INSERT and not 0.
  EXPECT_EQ(Exec(*c, "SELECT a FROM t WHERE a = 99"), c->Handle() ? sqlite3_changes(c->Handle()) : 0);
  // The second statement would be dropped by the library; it is refused instead.
  try {
    Exec(*c, "INSERT INTO t VALUES(2); DROP TABLE t");
    FAIL() << "a second statement must be refused";
  } catch (const SQLiteException& e) {
    EXPECT_NE(std::string(e.what()).find("DROP TABLE t"), std::string::npos) << e.what();
  }
  // The first statement of the refused text did not run either: the value 2 is missing.
  EXPECT_EQ(Count(*c, "t"), 1);
  // Blanks, semicolons and comments after the statement are fine.
  EXPECT_EQ(Exec(*c, "INSERT INTO t VALUES(3);  ; -- done\n /* c */ "), 1);
  EXPECT_EQ(Count(*c, "t"), 2);
}

TEST_F(ConnectionTest, ErrorsCarryLibraryMessageAndSql) {
  auto c = OpenRaw();
  try {
    Q(*c, "SELEC nonsense");
    FAIL();
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::Error);
    EXPECT_NE(e.Message().find("syntax error"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Sql(), "SELEC nonsense");
    EXPECT_NE(std::string(e.what()).find("SELEC nonsense"), std::string::npos);
  }
  Exec(*c, "CREATE TABLE u(a PRIMARY KEY)");
  Exec(*c, "INSERT INTO u VALUES(1)");
  try {
    Exec(*c, "INSERT INTO u VALUES(1)");
    FAIL();
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::Constraint);
    // Constraint covers many kinds of violation; the extended code tells which one it was.
    EXPECT_EQ(e.ExtendedCode(), static_cast<int>(ExtendedResult::ConstraintPrimaryKey));
  }
}

TEST_F(ConnectionTest, QueryWithoutRowsHasNamesAndNoData) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a, b)");
  // The names come from the compiled statement, so they are known although no row is read, and an
  // alias replaces the column's name.
  QueryData q = Q(*c, "SELECT a, b AS bee FROM t");
  EXPECT_EQ(q.Rows, 0);
  EXPECT_EQ(q.Cols, 2);
  EXPECT_EQ(q.Names, (std::vector<std::string>{"a", "bee"}));
  EXPECT_FALSE(q.Data.has_value());
  // With no data, GetData answers with an empty value and GetRow with an empty row instead of
  // throwing.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.GetData(0, 0)));
  EXPECT_TRUE(q.GetRow(0).empty());
}

TEST_F(ConnectionTest, KeysAndWrongKey) {
  {
    auto c = OpenRaw("k.db");
    Exec(*c, "CREATE TABLE secret_table_name(a)");
  }
  // SQLite keeps the CREATE statement as text in the file, so the table's name would be readable
  // there if the pages were not encrypted.
  EXPECT_FALSE(gorse::test::FileContains(Path("k.db"), "secret_table_name"));
  try {
    // SQLCipher accepts a key without testing it; a mismatch shows up only when a page is read.
    // The constructor therefore has to read something before it returns, or the error would
    // surface at some later query.
    OpenRaw("k.db", kOtherRawKey);
    FAIL() << "a wrong key must fail at open";
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::NonDBFile);
    EXPECT_EQ(std::string(e.what()).find("x'"), std::string::npos) << "no key text in errors";
  }
  // A passphrase with a quote is sent quoted and works both ways.
  {
    SQLiteConnection c(Path("q.db"), std::string("it's a key"));
    Exec(c, "CREATE TABLE t(a)");
  }
  SQLiteConnection again(Path("q.db"), std::string("it's a key"));
  EXPECT_EQ(Count(again, "t"), 0);
  // A quote inside the text is doubled, so "it's" becomes 'it''s', and an absent value becomes the
  // bare word NULL.
  EXPECT_EQ(SQLiteConnection::Quote("it's"), "'it''s'");
  EXPECT_EQ(SQLiteConnection::Quote(std::nullopt), "NULL");
  // Raw byte keys: 32 bytes, or an argument error.
  Blob key(32, std::byte{7});
  // The config is used for both opens, so the second one proves that the raw bytes give the same
  // key again.
  SQLiteConfig conf(Path("b.db"), false, key, {}, {}, std::nullopt);
  { SQLiteConnection c(conf); Exec(c, "CREATE TABLE t(a)"); }
  SQLiteConnection reopened(conf);
  EXPECT_EQ(Count(reopened, "t"), 0);
  // One byte short. The length is refused as a bad argument, before it can look like a wrong key.
  SQLiteConfig shortKey(Path("s.db"), false, Blob(31), {}, {}, std::nullopt);
  try {
    SQLiteConnection c(shortKey);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Key must be 32 bytes (256-bit)"), std::string::npos);
  }
}

TEST_F(ConnectionTest, OpenFailureNamesPathAndResult) {
  try {
    // SQLite creates a missing file but not missing directories, which makes this a reliable way
    // to fail an open.
    SQLiteConnection c((m_dir / "no" / "such" / "dir.db").string());
    FAIL();
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::CannotOpen);
    EXPECT_NE(std::string(e.what()).find("Could not open database file: "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("(CannotOpen)"), std::string::npos);
  }
  // SQLite itself would take an empty name as a request for a private temporary database, so the
  // connection has to refuse it.
  EXPECT_THROW(SQLiteConnection(SQLiteConfig("", false)), std::logic_error);
}

TEST_F(ConnectionTest, KeyActionsRunAroundTheKey) {
  std::vector<std::string> order;
  SQLiteConfig conf(
      Path("a.db"), false, kRawKey, [&](SQLiteConnection&) { order.push_back("pre"); },
      [&](SQLiteConnection& c) {
        order.push_back("post");
        // The second action may already run statements, since the connection has its key by then.
        SQLiteCommand(c, "PRAGMA cipher_memory_security = OFF").ExecuteScalar();
      },
      std::nullopt);
  SQLiteConnection c(conf);
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "post"}));
  EXPECT_EQ(c.BusyTimeout(), std::chrono::seconds(1));
}

TEST_F(ConnectionTest, TransactionsAndDepth) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  c->BeginTransaction();
  EXPECT_TRUE(c->IsInTransaction());
  // BeginTransaction does not nest. An inner level is made with SaveTransactionPoint instead.
  EXPECT_THROW(c->BeginTransaction(), std::logic_error);
  Exec(*c, "INSERT INTO t VALUES(1)");
  c->Commit();
  EXPECT_FALSE(c->IsInTransaction());
  c->Commit();  // nothing open: nothing happens
  c->BeginTransaction();
  Exec(*c, "INSERT INTO t VALUES(2)");
  c->Rollback();
  // Just the committed 1 is left; the 2 went with the rollback.
  EXPECT_EQ(Count(*c, "t"), 1);
  EXPECT_EQ(c->TransactionDepth(), 0);
}

TEST_F(ConnectionTest, FailedBeginLeavesDepthZero) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  // The begin statement fails (Error: a transaction was opened behind the counter's back);
  // the depth must not stay at 1, or no later transaction could begin.
  Exec(*c, "BEGIN");
  try {
    c->BeginTransaction();
    FAIL();
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::Error);
  }
  EXPECT_EQ(c->TransactionDepth(), 0);
  // The raw BEGIN is still open, because the failed call did not end it. It was never counted, so
  // it is closed with plain SQL as well.
  Exec(*c, "ROLLBACK");
  c->BeginTransaction();
  Exec(*c, "INSERT INTO t VALUES(1)");
  c->Commit();
  EXPECT_EQ(Count(*c, "t"), 1);
}

TEST_F(ConnectionTest, Savepoints) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  c->BeginTransaction();
  Exec(*c, "INSERT INTO t VALUES(1)");
  std::string sp = c->SaveTransactionPoint();
  EXPECT_EQ(c->TransactionDepth(), 2);
  EXPECT_EQ(sp[0], 'S');
  // The digits after 'D' are the depth before the savepoint was made: 1 here, while the depth
  // itself rises to 2.
  EXPECT_EQ(sp.substr(sp.find('D')), "D1");
  Exec(*c, "INSERT INTO t VALUES(2)");
  // Undoes the insert of 2 and brings the depth back to the number in the name, leaving the outer
  // transaction open.
  c->RollbackTo(sp);
  EXPECT_EQ(c->TransactionDepth(), 1);
  std::string sp2 = c->SaveTransactionPoint();
  Exec(*c, "INSERT INTO t VALUES(3)");
  // Release keeps the work done since the savepoint and hands it to the outer transaction, so 3 is
  // committed together with 1.
  c->Release(sp2);
  c->Commit();
  QueryData q = Q(*c, "SELECT a FROM t ORDER BY a");
  ASSERT_EQ(q.Rows, 2);
  EXPECT_EQ(std::get<int64_t>(q.GetData(1, 0)), 3);
  // Names that did not come from SaveTransactionPoint.
  c->BeginTransaction();
  // Each name breaks one part of the pattern: no digits between 'S' and 'D', no depth, a depth
  // that is no number, a depth of 5 while the current one is 1, and no pattern at all.
  for (const char* bad : {"SD0", "S1D", "S1Dx", "S1D5", "plain"}) {
    EXPECT_THROW(c->RollbackTo(std::string_view(bad)), std::invalid_argument) << bad;
  }
  EXPECT_THROW(c->Release("S1D9"), std::invalid_argument);
  c->Rollback();
}

TEST_F(ConnectionTest, RunInTransactionRollsBackOnFailure) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  c->RunInTransaction([&] { Exec(*c, "INSERT INTO t VALUES(1)"); });
  EXPECT_EQ(Count(*c, "t"), 1);
  // The exception reaches the caller with its own type after the rollback; it is not wrapped in a
  // database error.
  EXPECT_THROW(c->RunInTransaction([&] {
    Exec(*c, "INSERT INTO t VALUES(2)");
    throw std::runtime_error("script error");
  }),
               std::runtime_error);
  EXPECT_EQ(Count(*c, "t"), 1);
  EXPECT_EQ(c->TransactionDepth(), 0);
}

TEST_F(ConnectionTest, RepeatedStatementsAreCompiledOnce) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  size_t before = c->Statements().Compilations();
  auto p = std::make_shared<SQLiteInt32Parameter>(":a", 0);
  SQLiteCommand cmd(*c, "INSERT INTO t VALUES(:a)", {p});
  for (int i = 0; i < 100; ++i) {
    // The command holds the same parameter object, so it must bind the current value anew on each
    // run.
    p->SetParameter(i);
    cmd.ExecuteNonQuery();
  }
  // 100 runs cost one compilation; resetting and binding again is enough for the others.
  EXPECT_EQ(c->Statements().Compilations(), before + 1);
  // A statement whose parameters are not all given gets NULL, not the previous run's value.
  SQLiteCommand none(*c, "INSERT INTO t VALUES(:a)");
  // This is another command with the same text, so it gets the cached statement. SQLite keeps
  // bindings across a reset, and without clearing them the 99 of the last run would be inserted
  // again.
  none.ExecuteNonQuery();
  EXPECT_EQ(Count(*c, "t WHERE a IS NULL"), 1);
  // Bounded: the oldest idle statements go.
  c->Statements().SetCapacity(4);
  // Twenty different texts against a capacity of 4, so the cache has to evict.
  for (int i = 0; i < 20; ++i) Q(*c, fmt::format("SELECT {}", i));
  EXPECT_LE(c->Statements().Size(), 4u);
}

TEST_F(ConnectionTest, NestedUseOfOneTextGetsItsOwnStatement) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  Exec(*c, "INSERT INTO t VALUES(1)");
  SQLiteCommand outer(*c, "SELECT a FROM t");
  // Holds the statement checked out and standing on a row while the same text is run again.
  CachedStatement first = outer.Prepare();
  ASSERT_EQ(sqlite3_step(first.get()), SQLITE_ROW);
  // Had this query been given the same statement, running it would have moved the outer one off
  // its row. The value read afterwards shows that it stayed in place.
  QueryData inner = Q(*c, "SELECT a FROM t");
  EXPECT_EQ(inner.Rows, 1);
  EXPECT_EQ(sqlite3_column_int(first.get(), 0), 1);
}

TEST_F(ConnectionTest, ScalarAndWal) {
  auto c = OpenRaw();
  EXPECT_EQ(std::get<int64_t>(SQLiteCommand(*c, "SELECT 40 + 2").ExecuteScalar()), 42);
  c->EnableWriteAheadLogging();
  // Asks the database for the mode, since SQLite can decline a change of journal mode without
  // reporting an error.
  EXPECT_EQ(std::get<std::string>(SQLiteCommand(*c, "PRAGMA journal_mode").ExecuteScalar()), "wal");
  EXPECT_THROW(c->EnableLoadExtension(true), std::logic_error);
}

TEST_F(ConnectionTest, BackupCopiesAnUnkeyedDatabase) {
  SQLiteConnection c(Path("plain.db"));
  Exec(c, "CREATE TABLE t(a)");
  Exec(c, "INSERT INTO t VALUES(5)");
  c.Backup(Path("copy.db"));
  // Opened without a key like the source; reading the row shows that the copy is complete and
  // usable.
  SQLiteConnection copy(Path("copy.db"));
  EXPECT_EQ(Count(copy, "t"), 1);
  EXPECT_THROW(c.Backup((m_dir / "missing" / "x.db").string()), std::exception);
}

TEST_F(ConnectionTest, AfterCloseEverythingFails) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE t(a)");
  // Left open on purpose: Close has to cope with a running transaction and set the depth back to
  // zero.
  c->BeginTransaction();
  c->Close();
  EXPECT_FALSE(c->IsOpen());
  EXPECT_FALSE(c->IsInTransaction());
  c->Close();  // twice is harmless
  try {
    Exec(*c, "INSERT INTO t VALUES(1)");
    FAIL();
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.GetResult(), Result::Misuse);
  }
  EXPECT_THROW(Q(*c, "SELECT 1"), SQLiteException);
  EXPECT_THROW(c->BeginTransaction(), SQLiteException);
  // The BeginTransaction that has just failed must not leave its level counted.
  EXPECT_EQ(c->TransactionDepth(), 0);
  // A connection that was never opened has to behave like a closed one.
  SQLiteConnection never;
  EXPECT_FALSE(never.IsOpen());
  EXPECT_THROW(SQLiteCommand(never, "SELECT 1").ExecuteQuery(), SQLiteException);
}

TEST_F(ConnectionTest, TimeWatchMeasures) {
  auto c = OpenRaw();
  c->EnableTimeWatch();
  Q(*c, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) SELECT sum(x) FROM n");
  // A fast machine may finish in under a millisecond, so zero is a valid result.
  EXPECT_GE(c->ElapsedMilliseconds(), 0);
}

}  // namespace
}  // namespace SQLiteHelper

namespace SQLiteHelper {
namespace {

// The library refuses to copy an encrypted database into an unkeyed one; it must never
// silently write the player's data in plaintext.
TEST_F(ConnectionTest, BackupOfAnEncryptedDatabaseNeverWritesPlaintext) {
  auto c = OpenRaw();
  Exec(*c, "CREATE TABLE secret_table_name(a)");
  Exec(*c, "INSERT INTO secret_table_name VALUES('secret_value_text')");
  // The failure alone is not enough: the target file is searched as well, for the stored value and
  // for the table's name, which an unencrypted copy would show in its schema.
  try {
    c->Backup(Path("copy.db"));
    FAIL() << "an encrypted source must be refused";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to create backup"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(gorse::test::FileContains(Path("copy.db"), "secret_value_text"));
  EXPECT_FALSE(gorse::test::FileContains(Path("copy.db"), "secret_table_name"));
}

}  // namespace
}  // namespace SQLiteHelper
