// `gorse db` against real encrypted files: listing, schema, read-only queries as a table or
// JSON, the integrity check, and a clear message for a wrong key. The tool never writes, except
// `recover`; statements that would write or rekey are refused before they run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/db/DbTestSupport.h"
#include "tests/support/RunProcess.h"

namespace SQLiteHelper {
namespace {

using gorse::test::DatabaseFixture;
using gorse::test::kOtherRawKey;
using gorse::test::kRawKey;

// Runs the `gorse` executable as a child process on encrypted databases and checks its exit status
// and its printed text. The fixture creates a small database and a settings file with its key, and
// keeps a copy of the file's bytes; Db puts the common arguments in front of a subcommand, and
// TearDown compares the bytes again, so each test also checks that the file was left alone. The
// tests expect status 0 for success, 1 when the database or the statement is the trouble, and 2
// for unusable arguments, settings or paths. Damage and recovery are tried on separate files.
struct CliResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

CliResult RunGorse(const std::vector<std::string>& args) {
  gorse::test::ProcessResult r = gorse::test::RunProcess(GORSE_EXE, args);
  return {r.exitCode, r.output};
}

class CliTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    // The child inherits this process's environment. A password set in the developer's shell must
    // not take part in the tests.
    unsetenv("GORSE_DB_PASSWORD");
    m_db = PathOf("player.db").string();
    SQLiteDatabase db(m_db);
    ASSERT_TRUE(db.CreateTable("items", {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"icon", "BLOB", false}}));
    // One row with a blob and one with NULLs, so that the output tests see both forms.
    db.Execute("INSERT INTO items VALUES(1, 'sword', x'00FF'), (2, NULL, NULL)");
    WriteSettings("settings.json", kRawKey);
    // Taken while `db` is still open. Since TearDown compares against this copy, closing the
    // connection must not change the file either.
    m_before = engine::ReadFileBytes(m_db).value();
  }
  // The key is pasted into the JSON without escaping, so it must not contain a double quote or a
  // backslash.
  void WriteSettings(const std::string& name, const std::string& key) {
    ASSERT_TRUE(engine::WriteFileAtomic(PathOf(name), "{\"DB_PASSWORD\": \"" + key + "\"}"));
  }
  CliResult Db(std::vector<std::string> args, const std::string& settings = "settings.json") {
    std::vector<std::string> all = {"db", m_db, "--key-from-settings", PathOf(settings).string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunGorse(all);
  }
  // Runs after every test of the fixture, including those with refused statements and wrong keys.
  // A failed open must not set the file aside as a quarantined copy either.
  void TearDown() override {
    EXPECT_EQ(engine::ReadFileBytes(m_db).value(), m_before) << "the tool must never write";
    EXPECT_TRUE(engine::QuarantinedCopies(m_db).empty());
    DatabaseFixture::TearDown();
  }
  std::string m_db;
  std::vector<std::byte> m_before;
};

TEST_F(CliTest, TablesSchemaAndQuery) {
  auto tables = Db({"tables"});
  EXPECT_EQ(tables.status, 0) << tables.output;
  EXPECT_NE(tables.output.find("items"), std::string::npos) << tables.output;

  auto schema = Db({"schema", "items"});
  EXPECT_EQ(schema.status, 0) << schema.output;
  EXPECT_NE(schema.output.find("CREATE TABLE \"items\""), std::string::npos) << schema.output;
  EXPECT_NE(schema.output.find("INTEGER"), std::string::npos) << schema.output;
  // The quote in the name would end an SQL string literal if the name were pasted into a
  // statement. It has to be looked up as plain data, and so simply not be found.
  auto missing = Db({"schema", "nope'; DROP TABLE items; --"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no table named"), std::string::npos) << missing.output;

  auto table = Db({"query", "SELECT id, name, icon FROM items ORDER BY id"});
  EXPECT_EQ(table.status, 0) << table.output;
  EXPECT_NE(table.output.find("sword"), std::string::npos) << table.output;
  // Blobs are shown as SQL literals, which keeps the zero byte visible.
  EXPECT_NE(table.output.find("x'00FF'"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("(2 rows)"), std::string::npos) << table.output;

  auto json = Db({"query", "SELECT id, name, icon FROM items ORDER BY id", "--json"});
  EXPECT_EQ(json.status, 0) << json.output;
  // The whole output is compared: keys in the order of the SELECT list, NULL as null, the blob as
  // a string in its literal form, and one newline at the end.
  EXPECT_EQ(json.output,
            "[{\"id\":1,\"name\":\"sword\",\"icon\":\"x'00FF'\"},{\"id\":2,\"name\":null,\"icon\":null}]\n");
}

TEST_F(CliTest, QueriesCannotWrite) {
  // The last text hides a write behind a harmless SELECT, so looking at the first statement alone
  // is not enough.
  for (const char* sql : {"DELETE FROM items", "INSERT INTO items VALUES(3, 'x', NULL)", "DROP TABLE items",
                          "SELECT 1; DELETE FROM items"}) {
    auto r = Db({"query", sql});
    EXPECT_EQ(r.status, 1) << sql << "\n" << r.output;
  }
  auto count = Db({"query", "SELECT count(*) AS n FROM items", "--json"});
  EXPECT_EQ(count.output, "[{\"n\":2}]\n");
}

TEST_F(CliTest, CheckReportsOk) {
  auto r = Db({"check"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("cipher_integrity_check: ok"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("integrity_check: ok"), std::string::npos) << r.output;
}

TEST_F(CliTest, WrongKeyIsAClearMessage) {
  WriteSettings("wrong.json", kOtherRawKey);
  auto r = Db({"tables"}, "wrong.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("wrong key"), std::string::npos) << r.output;
  // Looks for a slice of 20 characters rather than the whole key, so a partly printed key fails
  // the test too.
  EXPECT_EQ(r.output.find(kOtherRawKey.substr(2, 20)), std::string::npos) << "the key is never printed";
  // No key is given here: a missing file is reported with status 2 without one. SQLite's usual
  // open mode would create an empty database at that path, so the test also checks that none
  // appeared.
  auto noFile = RunGorse({"db", PathOf("absent.db").string(), "tables"});
  EXPECT_EQ(noFile.status, 2);
  EXPECT_FALSE(std::filesystem::exists(PathOf("absent.db")));
}


// Every statement the tool must not run, refused before it runs (nothing created, file unchanged).
TEST_F(CliTest, StatementsThatWriteRekeyOrAttachAreRefused) {
  // VACUUM INTO and ATTACH can both create a new file, so its absence is checked after each case.
  const std::string copy = PathOf("copy.db").string();
  struct Case {
    std::string sql;
    const char* message;
  };
  // Names are recognised in any letter case and behind a schema prefix: `main.HEXREKEY` is
  // reported as hexrekey.
  for (const Case& c : {Case{"PRAGMA rekey = 'new key'", "PRAGMA rekey is refused"},
                        Case{"PRAGMA main.HEXREKEY = '00'", "PRAGMA hexrekey is refused"},
                        Case{"PRAGMA key = 'other'", "PRAGMA key is refused"},
                        Case{"PRAGMA cipher_page_size = 1024", "cipher settings of the open file are fixed"},
                        Case{"PRAGMA cipher_migrate", "PRAGMA cipher_migrate is refused"},
                        Case{"PRAGMA kdf_iter = 1", "PRAGMA kdf_iter = ... is refused"},
                        Case{"PRAGMA rekey_cipher = 'aes-128-cbc'", "PRAGMA rekey_cipher is refused"},
                        Case{"VACUUM INTO '" + copy + "'", "the statement would write"},
                        Case{"ATTACH '" + copy + "' AS other", "ATTACH and DETACH are refused"},
                        Case{"UPDATE items SET name = 'x'", "the statement would write"}}) {
    auto r = Db({"query", c.sql});
    EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.sql << "\n" << r.output;
    // A completed query ends in a count such as "(2 rows)". Searching for the bare word catches
    // that count whatever its number.
    EXPECT_EQ(r.output.find("row"), std::string::npos) << "no result claims success: " << r.output;
    EXPECT_FALSE(std::filesystem::exists(copy)) << c.sql << " left a file";
  }
  auto reports = Db({"query", "PRAGMA cipher_integrity_check"});
  EXPECT_EQ(reports.status, 0) << "pragmas that only report still run\n" << reports.output;
}

TEST_F(CliTest, QueryRowsStreamWithinALimitOfRowsAndTime) {
  // The recursion has no end condition, so only the tool's own limits can stop it.
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
  auto limited = Db({"query", endless, "--limit", "3"});
  // Reaching the row limit counts as success, whereas running into the time limit gives status 1.
  EXPECT_EQ(limited.status, 0) << limited.output;
  EXPECT_NE(limited.output.find("(3 rows, stopped at --limit 3)"), std::string::npos) << limited.output;
  auto json = Db({"query", "SELECT id FROM items ORDER BY id", "--json", "--limit", "1"});
  // Only the first line is compared, because stderr is merged into the output and a note about the
  // limit may follow the JSON.
  EXPECT_EQ(json.output.substr(0, json.output.find('\n')), "[{\"id\":1}]") << json.output;

  // Without a row limit the rows go out as they come, until the time limit stops the statement.
  auto timed = Db({"query", endless, "--json", "--time-limit", "0.5"});
  // The output can hold a huge number of rows, so a failure message shows just its first 300
  // characters.
  EXPECT_EQ(timed.status, 1) << timed.output.substr(0, 300);
  EXPECT_NE(timed.output.find("stopped after the time limit of 0.5 s"), std::string::npos);
  // A tool that collected the rows before printing would have shown none of them when the time ran
  // out.
  EXPECT_NE(timed.output.find("{\"x\":1000}"), std::string::npos) << "rows were printed before the stop";
  // count(*) over an endless recursion never yields a row. The time limit therefore has to
  // interrupt the statement while it is working, not between two rows.
  auto aggregate = Db({"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
                       "--time-limit", "0.3"});
  EXPECT_EQ(aggregate.status, 1);
  EXPECT_NE(aggregate.output.find("time limit"), std::string::npos) << aggregate.output;
}

TEST_F(CliTest, WhatIsNotADatabaseFileIsNamed) {
  std::filesystem::create_directories(PathOf("dir.db"));
  // Opening a FIFO for reading normally blocks until a writer appears. The tool has to look at the
  // file type first, or this test would hang.
  ASSERT_EQ(::mkfifo(PathOf("fifo.db").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* message;
  };
  for (const Case& c : {Case{PathOf("dir.db").string(), "is a directory, not a regular file"},
                        Case{PathOf("fifo.db").string(), "is a FIFO, not a regular file"},
                        Case{PathOf("absent.db").string(), "no such file"}}) {
    auto r = RunGorse({"db", c.path, "tables"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

TEST_F(CliTest, AnInvalidKeySettingIsAUsageErrorByName) {
  // The value is unusable as a key, which is a mistake in the settings (status 2), unlike a
  // well-formed key that does not fit the file (status 1). The message names the setting and
  // leaves out its value.
  ASSERT_TRUE(engine::WriteFileAtomic(PathOf("bad.json"), "{\"CRYPT_KEY\": \"short-secret\"}"));
  auto r = RunGorse({"db", m_db, "--key-from-settings", PathOf("bad.json").string(), "tables"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("CRYPT_KEY"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("short-secret"), std::string::npos) << "never the value";
}

// A flipped byte: the HMAC of its page fails, and that is what the tool reports.
TEST_F(CliTest, DamagedPagesAreReportedByTheirHmacCheck) {
  const std::string damaged = PathOf("damaged.db").string();
  {
    // The inner scope closes the connection before the file is read and altered.
    SQLiteDatabase db(damaged);
    ASSERT_TRUE(db.CreateTable("bulk", {{"id", "INTEGER", true}, {"v", "TEXT", false}}));
    // Each value is padded to 500 digits, so 40 rows take at least 20,000 bytes. With the other
    // pages and the overhead the file exceeds six pages of 4096 bytes, which the size check
    // confirms.
    for (int i = 0; i < 40; ++i) db.Execute("INSERT INTO bulk(v) VALUES(printf('%0500d', " + std::to_string(i) + "))");
  }
  auto bytes = engine::ReadFileBytes(damaged).value();
  ASSERT_GT(bytes.size(), 4096u * 6);
  // Offset 4096 * 5 + 100 = 20580 lies in the sixth page. SQLite counts pages from 1, hence "page
  // 6" in the messages. XOR with 0xFF changes the byte whatever it held.
  bytes[4096 * 5 + 100] ^= std::byte{0xFF};
  ASSERT_TRUE(engine::WriteFileAtomic(damaged, std::span<const std::byte>(bytes)));

  auto check = RunGorse({"db", damaged, "--key-from-settings", PathOf("settings.json").string(), "check"});
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_NE(check.output.find("HMAC verification failed for page 6"), std::string::npos) << check.output;
  // Needs the text of every row, so the scan cannot avoid the damaged page.
  auto query = RunGorse({"db", damaged, "--key-from-settings", PathOf("settings.json").string(), "query",
                         "SELECT count(*), max(length(v)) FROM bulk"});
  EXPECT_EQ(query.status, 1) << query.output;
  EXPECT_NE(query.output.find("the file is damaged: HMAC verification failed for page 6"), std::string::npos)
      << query.output;
}

// A game killed inside a transaction that had reached the file: a read-only open cannot roll it
// back. The tool says so, and `recover` plays the journal back (not with a wrong key).
TEST_F(CliTest, AHotJournalIsReportedAndRecovered) {
  const std::string game = PathOf("game.db").string();
  {
    SQLiteDatabase db(game);
    ASSERT_TRUE(db.CreateTable("rows", {{"id", "INTEGER", true}, {"v", "BLOB", false}}));
    // These 50 rows are committed. They are what must be left after the recovery.
    ASSERT_EQ(db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                         "INSERT INTO rows SELECT i, zeroblob(64) FROM n"), 50);
  }
  // The child sends one byte through the pipe once its insert is done, so the parent does not kill
  // it too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not return into GoogleTest, or it would run the remaining tests a second time.
  // It waits inside this block so that `db` is not destroyed, which would end the transaction in
  // an orderly way.
  if (child == 0) {
    SQLiteDatabase db(game);
    // A tiny page cache makes the transaction spill pages into the file before the commit.
    db.Execute("PRAGMA cache_size = 2");
    db.Execute("BEGIN");
    // The ids 1000 to 3000 do not clash with 1 to 50. 2001 blobs of 512 bytes come to about 1 MB,
    // some 250 pages against a cache of 2, so uncommitted pages have to go into the file.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO rows SELECT i, zeroblob(512) FROM n");
    (void)!write(ready[1], "R", 1);
    pause();  // until killed
    _exit(2);
  }
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  // SIGKILL cannot be caught: no destructor and no rollback runs, and the journal stays behind.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child is really gone also means that its file locks are released before the
  // tool opens the database.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(std::filesystem::exists(game + "-journal"));
  // This copy contains pages of the unfinished transaction. It is the reference for the attempt
  // with the wrong key.
  const auto killed = engine::ReadFileBytes(game).value();

  // Reading as is would show uncommitted data, so the tool stops and prints the command that
  // repairs the file.
  auto read = RunGorse({"db", game, "--key-from-settings", PathOf("settings.json").string(), "tables"});
  EXPECT_EQ(read.status, 1) << read.output;
  EXPECT_NE(read.output.find("needs recovery"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find("gorse db " + game + " recover"), std::string::npos) << read.output;

  WriteSettings("wrong.json", kOtherRawKey);
  // Tried before the right key, while the journal still exists. The journal holds the only copy of
  // the old pages, so both files must survive a failed attempt for the next one to work.
  auto wrong = RunGorse({"db", game, "--key-from-settings", PathOf("wrong.json").string(), "recover"});
  EXPECT_EQ(wrong.status, 1) << wrong.output;
  EXPECT_NE(wrong.output.find("wrong key"), std::string::npos) << wrong.output;
  EXPECT_EQ(engine::ReadFileBytes(game).value(), killed) << "a wrong key changes nothing";
  EXPECT_TRUE(std::filesystem::exists(game + "-journal"));

  auto recovered = RunGorse({"db", game, "--key-from-settings", PathOf("settings.json").string(), "recover"});
  EXPECT_EQ(recovered.status, 0) << recovered.output;
  EXPECT_NE(recovered.output.find("integrity ok"), std::string::npos) << recovered.output;
  // In SQLite's rollback mode the journal's removal ends the rollback; a journal left here would
  // still mark the file as needing recovery.
  EXPECT_FALSE(std::filesystem::exists(game + "-journal"));
  auto count = RunGorse({"db", game, "--key-from-settings", PathOf("settings.json").string(), "query",
                         "SELECT count(*) AS n FROM rows", "--json"});
  EXPECT_EQ(count.output, "[{\"n\":50}]\n") << "the interrupted insert is rolled back";
  // Repeating the command is harmless: without a journal it succeeds and says there is nothing to
  // do.
  auto again = RunGorse({"db", game, "--key-from-settings", PathOf("settings.json").string(), "recover"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("nothing to recover"), std::string::npos) << again.output;
}

}  // namespace
}  // namespace SQLiteHelper
