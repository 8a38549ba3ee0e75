// Faults around the database file: a lock held by another connection, a read-only place, a
// full disk, and a process killed in the middle of a transaction. None may cost stored data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

using gorse::test::DatabaseFixture;
using gorse::test::kRawKey;

// Puts rows into an encrypted database, brings on a fault, then opens the same file again and
// checks that the rows committed earlier are still there. The setup writes run in an inner scope,
// so their handle is gone before the fault begins. Count and Integrity turn a failed query into a
// value that no test expects, so a broken handle shows up as a failed comparison. ScopedTmpfs
// supplies a small or read-only file system where mounting works; elsewhere the tests fall back to
// permissions or to a file-size limit in a child process.
const std::vector<ColumnInfo> kRows = {{"id", "INTEGER", true}, {"payload", "BLOB", false}};

// Gives -1 when the query fails, which keeps an unreadable table distinct from an empty one.
int64_t Count(SQLiteDatabase& db, const std::string& table) {
  auto q = db.Query("SELECT count(*) FROM " + table);
  return q ? std::get<int64_t>(q->GetData(0, 0)) : -1;
}

// SQLite answers with the single row "ok" for a sound file and with one row per problem otherwise,
// so the first row is enough to tell them apart.
std::string Integrity(SQLiteDatabase& db) {
  auto q = db.Query("PRAGMA integrity_check");
  return q && q->Rows >= 1 ? std::get<std::string>(q->GetData(0, 0)) : std::string("query failed");
}

// The list shares ownership of the id parameter, so changing it through `id` rebinds the same list
// for the next row. With from 0 and count 3 the ids are 0, 1 and 2. A failed ASSERT leaves only
// this helper; the calling test goes on.
void InsertRows(SQLiteDatabase& db, int from, int count, size_t payload) {
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  auto blob = std::make_shared<SQLiteBlobParameter>(":p", Blob(payload, std::byte{0x5A}));
  ParameterList params{id, blob};
  for (int i = from; i < from + count; ++i) {
    id->SetParameter(i);
    ASSERT_EQ(db.Execute("INSERT INTO rows VALUES(:id, :p)", params), 1);
  }
}

// A tmpfs of its own, when this process may mount one (root in a container); else empty.
class ScopedTmpfs {
 public:
  // GORSE_DB_TEST_NO_MOUNT=1 takes the fallbacks even where mounting works.
  ScopedTmpfs(const std::filesystem::path& where, const char* options) : m_path(where) {
    // Made before the mount is tried and kept if it fails, so the fallbacks find the directory in
    // place.
    std::filesystem::create_directories(where);
    // Only the presence of the variable counts: a value of 0 also turns mounting off.
    if (std::getenv("GORSE_DB_TEST_NO_MOUNT") != nullptr) return;
    m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScopedTmpfs() {
    // A lazy unmount succeeds even while a file in it is still open. The object is local to a test
    // body, so this runs before the fixture's temp dir is destroyed.
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  bool RemountReadOnly() {
    // A remount changes the flags and keeps the files. The kernel refuses it while a file there is
    // open for writing, so writers must be closed first.
    return m_mounted && ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path m_path;
  bool m_mounted = false;
};

class FaultTest : public DatabaseFixture {};

TEST_F(FaultTest, LockedDatabaseIsNeverDeleted) {
  {
    auto db = SQLiteDatabase::Create("game.db");
    ASSERT_TRUE(db->CreateTable("rows", kRows));
    InsertRows(*db, 0, 3, 8);
  }
  // Taken before the second connection exists, as the reference for the byte comparison below.
  auto before = engine::ReadFileBytes(PathOf("game.db")).value();
  SQLiteConnection holder(PathOf("game.db").string(), kRawKey);
  // The exclusive lock keeps other connections from reading as well, so even checking the key at
  // open has to wait. The insert that follows stays uncommitted until the COMMIT below.
  SQLiteCommand::ExecuteNonQuery(holder, "BEGIN EXCLUSIVE");
  SQLiteCommand::ExecuteNonQuery(holder, "INSERT INTO rows VALUES(100, NULL)");

  auto db = SQLiteDatabase::Create("game.db");  // waits out the 1 s busy timeout
  EXPECT_FALSE(db->IsOpen());
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Open database failed: ")) << m_log.All();
  EXPECT_NE(m_log.All().find("Busy"), std::string::npos) << m_log.All();
  EXPECT_TRUE(engine::QuarantinedCopies(PathOf("game.db")).empty());
  // A handle that failed to open still accepts calls and answers -1.
  EXPECT_EQ(db->Execute("INSERT INTO rows VALUES(200, NULL)"), -1);
  EXPECT_EQ(engine::ReadFileBytes(PathOf("game.db")).value(), before) << "untouched while locked";

  SQLiteCommand::ExecuteNonQuery(holder, "COMMIT");
  auto after = SQLiteDatabase::Create("game.db");
  ASSERT_TRUE(after->IsOpen());
  // The 3 rows from the setup plus the holder's row 100; row 200 was refused.
  EXPECT_EQ(Count(*after, "rows"), 4);
}

TEST_F(FaultTest, ReadOnlyPlaceKeepsDataAndRefusesWrites) {
  const auto place = m_dir / "ro";
  ScopedTmpfs fs(place, "size=4m");
  // Root ignores permission bits, so without a mount nothing would stop the writes and the test
  // would prove nothing.
  if (!fs.Mounted() && geteuid() == 0) GTEST_SKIP() << "root without mount: permissions cannot be enforced";
  if (!fs.Mounted()) std::filesystem::create_directories(place);
  {
    SQLiteDatabase db((place / "game.db").string());
    ASSERT_TRUE(db.CreateTable("rows", kRows));
    InsertRows(db, 0, 5, 16);
  }
  if (fs.Mounted()) {
    ASSERT_TRUE(fs.RemountReadOnly()) << std::strerror(errno);
  } else {
    // Execute permission keeps the directory reachable, while the missing write permission stops
    // SQLite from creating a journal or a new database in it.
    std::filesystem::permissions(place, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::permissions(place / "game.db", std::filesystem::perms::owner_read);
  }
  // Drops the setup's messages, so the checks below see only what the read-only phase logged.
  m_log.Clear();
  SQLiteDatabase db((place / "game.db").string());
  ASSERT_TRUE(db.IsOpen()) << m_log.All();
  EXPECT_EQ(Count(db, "rows"), 5);
  EXPECT_EQ(db.Execute("INSERT INTO rows VALUES(99, NULL)"), -1);
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Execute command INSERT INTO rows VALUES(99, NULL) failed: "))
      << m_log.All();
  // The extra column n calls for a schema change, which has to fail here without harming the 5
  // rows.
  EXPECT_FALSE(db.SyncTable("rows", {{"id", "INTEGER", true}, {"payload", "BLOB", false}, {"n", "TEXT", false}}));
  EXPECT_EQ(Count(db, "rows"), 5);
  // A new database cannot be made there: closed, nothing created.
  SQLiteDatabase fresh((place / "new.db").string());
  EXPECT_FALSE(fresh.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(place / "new.db"));
  // Gives write permission back so that the directory's entries can be deleted during cleanup.
  if (!fs.Mounted()) std::filesystem::permissions(place, std::filesystem::perms::owner_all);
}

// Fills the disk inside one transaction: the transaction fails, the old rows stay.
void FullDiskScenario(const std::filesystem::path& dir) {
  {
    SQLiteDatabase db((dir / "game.db").string());
    ASSERT_TRUE(db.CreateTable("rows", kRows));
    InsertRows(db, 0, 20, 100);
  }
  SQLiteDatabase db((dir / "game.db").string());
  ASSERT_TRUE(db.IsOpen());
  bool sawFailure = false;
  // Returning false from the callback asks for a rollback, and Transaction then reports false as
  // well.
  EXPECT_FALSE(db.Transaction([&] {
    auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
    auto blob = std::make_shared<SQLiteBlobParameter>(":p", Blob(16 * 1024, std::byte{0x33}));
    // 4096 blobs of 16 KiB come to 64 MiB, far above the 512 KiB limit, so the loop must meet the
    // failure even if the page cache holds back the first writes.
    for (int i = 1000; i < 1000 + 4096; ++i) {
      id->SetParameter(i);
      if (db.Execute("INSERT INTO rows VALUES(:id, :p)", {id, blob}) == -1) {
        sawFailure = true;
        return false;
      }
    }
    return true;
  }));
  EXPECT_TRUE(sawFailure);
  // Counted on the handle that failed, to show it is usable after the rollback; the reopened one
  // then checks what is on disk.
  EXPECT_EQ(Count(db, "rows"), 20);
  db.Close();
  SQLiteDatabase reopened((dir / "game.db").string());
  ASSERT_TRUE(reopened.IsOpen());
  EXPECT_EQ(Count(reopened, "rows"), 20);
  EXPECT_EQ(Integrity(reopened), "ok");
  EXPECT_TRUE(engine::QuarantinedCopies(dir / "game.db").empty());
}

TEST_F(FaultTest, FullDiskFailsTheTransactionAndKeepsOldRows) {
  const auto place = m_dir / "small";
  ScopedTmpfs fs(place, "size=512k");
  if (fs.Mounted()) {
    FullDiskScenario(place);
    // Checked only on this path: in the fallback the messages are captured in the child's memory,
    // out of the parent's reach.
    EXPECT_TRUE(m_log.All().find("database or disk is full") != std::string::npos) << m_log.All();
    return;
  }
  // No mount here: a file-size limit in a child process plays the full disk.
  std::filesystem::create_directories(place);
  // The size limit cannot be raised again by an ordinary process, so it is confined to a child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process at the limit; ignored, the write fails with an
    // error that SQLite can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    FullDiskScenario(place);
    // Skips destructors and the rest of the test run, which belong to the parent. The exit code
    // carries the child's result across.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child scenario failed";
}

TEST_F(FaultTest, KilledMidTransactionLeavesTheOldContents) {
  {
    auto db = SQLiteDatabase::Create("game.db");
    ASSERT_TRUE(db->CreateTable("rows", kRows));
    InsertRows(*db, 0, 100, 64);
  }
  // `ready` tells the parent how far the child got; nothing is ever written to `never`, so reading
  // it parks the child.
  int ready[2];
  int never[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(never), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // With its own write end closed, the child gets end of file if the parent dies, instead of
    // waiting for ever.
    close(never[1]);
    auto db = SQLiteDatabase::Create("game.db");
    // A tiny page cache makes the transaction spill pages into the file before the commit.
    if (!db->IsOpen() || db->Execute("PRAGMA cache_size = 8") == -1) {
      (void)!write(ready[1], "E", 1);
      _exit(1);
    }
    db->Transaction([&] {
      auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
      auto blob = std::make_shared<SQLiteBlobParameter>(":p", Blob(256, std::byte{0x77}));
      for (int i = 0; i < 10000; ++i) {
        // Starts at 100000 to stay clear of the stored ids 0 to 99.
        id->SetParameter(100000 + i);
        if (db->Execute("INSERT INTO rows VALUES(:id, :p)", {id, blob}) != 1) return false;
        // By now 5001 rows of 256 bytes, over 1.2 MB, are pending against a cache of 8 pages.
        if (i == 5000) {
          (void)!write(ready[1], "R", 1);
          char c;
          (void)!read(never[0], &c, 1);  // blocks until the parent kills us
        }
      }
      return true;
    });
    // Reached only if the transaction ended by itself; the parent tells this from a kill through
    // WIFSIGNALED.
    _exit(2);
  }
  // Without this the read below would hang if the child died before writing, because the parent
  // itself would keep the pipe open.
  close(ready[1]);
  close(never[0]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  ASSERT_EQ(signal, 'R');
  EXPECT_TRUE(std::filesystem::exists(PathOf("game.db-journal"))) << "the transaction had reached the file";
  // SIGKILL cannot be caught, so no rollback code runs in the child and its journal stays behind.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child is gone also makes sure its file locks are released before the reopen.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  close(ready[0]);
  close(never[1]);

  auto db = SQLiteDatabase::Create("game.db");
  ASSERT_TRUE(db->IsOpen()) << m_log.All();
  // SQLite finds the leftover journal and plays the old pages back, leaving the 100 committed
  // rows.
  EXPECT_EQ(Count(*db, "rows"), 100);
  EXPECT_EQ(Integrity(*db), "ok");
  auto cipher = db->Query("PRAGMA cipher_integrity_check");
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->Rows, 0);
  EXPECT_TRUE(engine::QuarantinedCopies(PathOf("game.db")).empty());
  // Shows that the recovered file takes writes again, not just reads.
  EXPECT_TRUE(db->Transaction([&] { return db->Execute("INSERT INTO rows VALUES(-1, NULL)") == 1; }));
}

}  // namespace
}  // namespace SQLiteHelper
