// The one quarantine rule: timestamped names, nothing replaced, the newest few kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/engine/Files.h"
#include "platform/engine/Quarantine.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using gorse::test::TempDir;

// Moves real files aside in a temporary directory and checks the names, the contents and which
// older copies remain. Each test writes its files, calls Quarantine, and then reads back through
// the returned path or the list of copies. The write helper asserts, but a fatal assertion leaves
// just the helper, so the test itself carries on after a failed write.
void Write(const fs::path& path, std::string_view text) { ASSERT_TRUE(engine::WriteFileAtomic(path, text)); }
// An unreadable file yields a marker text, so the comparison fails with a clear message instead of
// dereferencing an empty optional.
std::string Read(const fs::path& path) { return engine::ReadFileText(path).value_or("<missing>"); }

TEST(Quarantine, MovesTheFileAsideUnderATimestampedNameWithItsCompanions) {
  TempDir dir;
  Write(dir / "game.db", "bad");
  Write(dir / "game.db-journal", "journal");
  // Companions are given as suffixes to the file's name and keep their suffix behind the new name.
  engine::QuarantineResult q = engine::Quarantine(dir / "game.db", {.companions = {"-journal", "-wal"}});
  ASSERT_TRUE(q.moved) << q.error;
  EXPECT_FALSE(fs::exists(dir / "game.db"));
  EXPECT_FALSE(fs::exists(dir / "game.db-journal"));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(q.aside.filename().string().rfind("game.db.corrupt-", 0), 0u) << q.aside;
  EXPECT_EQ(Read(q.aside), "bad");
  // The += works on a temporary copy, so q.aside keeps its value, and it appends without a path
  // separator.
  EXPECT_EQ(Read(fs::path(q.aside) += "-journal"), "journal");
  EXPECT_FALSE(fs::exists(fs::path(q.aside) += "-wal"));  // absent companions are skipped
  EXPECT_TRUE(q.removed.empty());
}

TEST(Quarantine, KeepsTheNewestFewAndNeverReplacesOrDropsTheNewCopy) {
  TempDir dir;
  fs::path file = dir / "PlayerPrefs.json";
  // Copies from the far past and from the far future (a clock that went back): by name the new
  // copy is not the newest, yet it is the one that must stay.
  Write(dir / "PlayerPrefs.json.corrupt-100", "old 1");
  Write(dir / "PlayerPrefs.json.corrupt-200", "old 2");
  Write(dir / "PlayerPrefs.json.corrupt-200.1", "old 2b");
  Write(dir / "PlayerPrefs.json.corrupt-99999999999", "future");
  // The suffix is not a number, so this file is neither counted towards the limit nor removed.
  Write(dir / "PlayerPrefs.json.corrupt-abc", "not ours");
  Write(dir / "Other.json.corrupt-50", "another file's");
  Write(file, "new");
  engine::QuarantineResult q = engine::Quarantine(file, {.keep = 3});
  ASSERT_TRUE(q.moved) << q.error;
  EXPECT_EQ(Read(q.aside), "new");
  auto copies = engine::QuarantinedCopies(file);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0], dir / "PlayerPrefs.json.corrupt-99999999999");
  EXPECT_EQ(copies[1], q.aside);
  // Stamps compare first, then the number after the dot, so 200.1 is newer than 200. With three
  // kept, 200 and 100 are the two removed.
  EXPECT_EQ(copies[2], dir / "PlayerPrefs.json.corrupt-200.1");
  EXPECT_EQ(q.removed.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "PlayerPrefs.json.corrupt-100"));
  EXPECT_TRUE(fs::exists(dir / "PlayerPrefs.json.corrupt-abc"));
  EXPECT_TRUE(fs::exists(dir / "Other.json.corrupt-50"));
}

TEST(Quarantine, TwoFaultsInOneSecondGetTwoNames) {
  TempDir dir;
  fs::path file = dir / "p.json";
  Write(file, "first");
  auto a = engine::Quarantine(file);
  Write(file, "second");
  // Both calls normally fall within one second, so the timestamp alone would give the two copies
  // the same name.
  auto b = engine::Quarantine(file);
  ASSERT_TRUE(a.moved && b.moved);
  EXPECT_NE(a.aside, b.aside);
  EXPECT_EQ(Read(a.aside), "first");
  EXPECT_EQ(Read(b.aside), "second");
  EXPECT_EQ(engine::QuarantinedCopies(file).front(), b.aside);  // the later one sorts as newer
}

TEST(Quarantine, AFileThatCannotBeMovedStaysAndSaysWhy) {
  TempDir dir;
  engine::QuarantineResult q = engine::Quarantine(dir / "absent.json");
  EXPECT_FALSE(q.moved);
  // A failure is returned in the result, with a reason, rather than thrown.
  EXPECT_FALSE(q.error.empty());
  EXPECT_TRUE(engine::QuarantinedCopies(dir / "absent.json").empty());
}

}  // namespace
