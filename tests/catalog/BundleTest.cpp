// The bundle container: reproducible writing, ranged reads, and malformed or truncated files.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/BundleStore.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/Files.h"
#include "tests/support/TempDir.h"

namespace catalog {
namespace {

// Builds small bundles with BundleWriter, puts them on disk and reads them back through
// BundleReader, or hands damaged bytes straight to ParseBundleIndex. Most tests start from these
// three entries, added out of name order and with one empty. A bundle takes one of two paths at
// open, into memory or read by range through a descriptor, and both must give the same entries.
// The last test goes through BundleStore, which must also refuse a bundle that lies outside its
// cache.
std::vector<std::byte> Sample() {
  BundleWriter w;
  w.Add("Assets/b.txt", std::string_view("bee"));
  w.Add("Assets/a.txt", std::string_view("ay"));
  w.Add("Assets/empty", std::string_view(""));
  return w.Finish();
}

TEST(BundleTest, WritesReproduciblyAndReadsEntriesByRange) {
  gorse::test::TempDir dir;
  auto bytes = Sample();
  // Two separate writers given the same entries must produce identical bytes, otherwise the sha256
  // of a rebuilt bundle would change with no change in content.
  EXPECT_EQ(bytes, Sample());
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "x.bundle", bytes));
  std::string error;
  auto r = BundleReader::Open(dir / "x.bundle", &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->entries().size(), 3u);
  auto a = r->Read("Assets/a.txt", &error);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->data()), a->size()), "ay");
  // An empty entry gives a present value of zero bytes. A missing one gives no value and an error,
  // so callers can tell them apart.
  EXPECT_TRUE(r->Read("Assets/empty", &error)->empty());
  EXPECT_FALSE(r->Read("Assets/none", &error));
  EXPECT_NE(error.find("no entry"), std::string::npos);
}

TEST(BundleTest, SmallBundlesAreReadWholeAtOpenLargeOnesByRangeWithTheSameEntries) {
  gorse::test::TempDir dir;
  // One entry just large enough to push the bundle past the size read whole.
  const std::string big(static_cast<size_t>(kMaxResidentBundleBytes), 'x');
  for (bool large : {false, true}) {
    BundleWriter w;
    w.Add("Assets/a.txt", std::string_view("ay"));
    w.Add("Assets/z.txt", std::string_view("zed"));
    // This payload alone equals the limit, so the header, index and other entries take the file
    // over it.
    if (large) w.Add("Assets/big.bin", std::string_view(big));
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "r.bundle", w.Finish()));
    std::string error;
    auto r = BundleReader::Open(dir / "r.bundle", &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->resident(), !large);
    // The file goes away (a newer copy arrives by rename): what was opened still reads.
    std::filesystem::remove(dir / "r.bundle");
    // The small bundle answers from memory. The large one answers through its open descriptor,
    // which still reaches the data after the name is removed.
    auto z = r->Read("Assets/z.txt", &error);
    ASSERT_TRUE(z) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z->data()), z->size()), "zed");
    if (large) {
      EXPECT_EQ(r->Read("Assets/big.bin", &error)->size(), big.size());
    }
    EXPECT_FALSE(r->Read("Assets/none", &error));
    BundleReader moved = std::move(*r);
    EXPECT_EQ(moved.Read("Assets/a.txt", &error)->size(), 2u) << "a moved reader keeps its bytes or descriptor";
  }
}

TEST(BundleTest, EveryTruncationIsRefusedOrReadsShortAsAnError) {
  gorse::test::TempDir dir;
  auto bytes = Sample();
  // Runs from 0 to one byte short of the whole, so an empty file and a file missing only its last
  // byte are both tried.
  for (size_t len = 0; len < bytes.size(); ++len) {
    std::span<const std::byte> cut(bytes.data(), len);
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "t.bundle", cut));
    std::string error;
    auto r = BundleReader::Open(dir / "t.bundle", &error);
    EXPECT_FALSE(r) << "length " << len;  // every entry must lie inside the file
  }
}

TEST(BundleTest, MalformedIndexes) {
  auto good = Sample();
  struct Case {
    const char* name;
    std::function<void(std::vector<std::byte>&)> mutate;
    const char* fragment;
  };
  // The offsets follow the layout: magic at 0, version at 4, count from 8, index size from 12,
  // first entry at 16. An entry starts with a 2-byte name length, so its name begins at 18. All
  // three sample names are 12 characters long, so byte 30 is the first after the name whichever
  // entry comes first. Writing "../" at 18 turns "Assets/a.txt" into "../ets/a.txt".
  const Case cases[] = {
      {"bad magic", [](auto& b) { b[0] = std::byte{'X'}; }, "magic"},
      {"version", [](auto& b) { b[4] = std::byte{9}; }, "version"},
      {"huge count", [](auto& b) { b[10] = std::byte{0xff}; }, "too large"},
      {"index past end", [](auto& b) { b[13] = std::byte{0x7f}; }, "truncated"},
      {"entry outside", [](auto& b) { b[16 + 2 + 12] = std::byte{0xff}; }, "outside"},
      {"unsafe name", [](auto& b) { std::memcpy(&b[18], "../", 3); }, "confined"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so the error can only come from its own change.
    auto b = good;
    c.mutate(b);
    std::string error;
    EXPECT_FALSE(ParseBundleIndex(b, b.size(), &error)) << c.name;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

TEST(BundleStoreTest, ASymlinkOutOfTheCacheIsNeverFollowed) {
  gorse::test::TempDir dir;
  auto bytes = Sample();
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "outside.bundle", bytes));
  std::filesystem::create_directories(dir / "cache" / "bundles");
  std::filesystem::create_symlink(dir / "outside.bundle", dir / "cache" / "bundles" / "x.bundle");
  BundleStore store({}, dir / "cache");
  // The size and hash are those of the link's target, so only the place it points to can make the
  // check fail.
  BundleInfo info{"x.bundle", static_cast<int64_t>(bytes.size()), Sha256Hex(bytes), {}, false};
  std::string why;
  EXPECT_FALSE(store.Verified(info, &why));
  EXPECT_NE(why.find("outside"), std::string::npos) << why;
  info.name = "../outside.bundle";
  EXPECT_FALSE(store.Verified(info, &why));
}

}  // namespace
}  // namespace catalog
