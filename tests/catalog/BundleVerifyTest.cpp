// A bundle's size and sha256 are checked on the bytes its reader serves: a file replaced or
// rewritten after the check is never served unchecked, small bundles (read whole) or large
// ones (read by range).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/BundleStore.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/Files.h"
#include "tests/catalog/ContentFixture.h"
#include "tests/support/TempDir.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

std::string Text(const std::optional<std::vector<std::byte>>& bytes) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "<none>";
}

// A bundle whose entry "Assets/a.txt" holds `text`; `large` pads it past the size read whole.
std::vector<std::byte> MakeBundle(std::string_view text, bool large) {
  BundleWriter w;
  w.Add("Assets/a.txt", text);
  if (large) w.Add("Assets/pad.bin", std::string(static_cast<size_t>(kMaxResidentBundleBytes), 'p'));
  return w.Finish();
}

// Dates the file in the past, so a later write in place moves its modification time whatever
// the clock's tick (a test must not depend on two writes falling in different ticks).
void Backdate(const fs::path& path, int64_t seconds = 1'600'000'000) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Puts other bytes of the same size at `path`: a new file renamed over it, or a write in place.
void Replace(const fs::path& path, std::span<const std::byte> bytes, bool inPlace) {
  if (inPlace) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  } else {
    ASSERT_TRUE(engine::WriteFileAtomic(path, bytes));
  }
}

BundleExpect Expect(std::span<const std::byte> bytes) { return BundleExpect{static_cast<int64_t>(bytes.size()), Sha256Hex(bytes), {}}; }

TEST(BundleVerifyTest, ACheckedOpenRefusesAWrongSizeOrHashNamingTheFile) {
  gorse::test::TempDir dir;
  for (bool large : {false, true}) {
    auto good = MakeBundle("alpha", large);
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "v.bundle", good));
    std::string error;
    auto expect = Expect(good);
    auto r = BundleReader::Open(dir / "v.bundle", &error, &expect);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->resident(), !large);
    EXPECT_EQ(Text(r->Read("Assets/a.txt", &error)), "alpha");

    auto other = MakeBundle("omega", large);  // same size, other bytes
    expect.sha256 = Sha256Hex(other);
    EXPECT_FALSE(BundleReader::Open(dir / "v.bundle", &error, &expect));
    EXPECT_NE(error.find("v.bundle has sha256"), std::string::npos) << error;
    expect = Expect(good);
    expect.size += 1;
    EXPECT_FALSE(BundleReader::Open(dir / "v.bundle", &error, &expect));
    EXPECT_NE(error.find("bytes, the catalogue says"), std::string::npos) << error;
  }
}

TEST(BundleVerifyTest, AFileReplacedAfterTheCheckServesTheCheckedBytesOrANamedError) {
  struct Case {
    bool large;
    bool inPlace;
    bool servesOriginal;  // otherwise every read fails naming the bundle
  };
  const Case cases[] = {
      {false, false, true},  // read whole and hashed at open: the new file is never read
      {false, true, true},
      {true, false, true},   // read by range through the descriptor that was hashed
      {true, true, false},   // the same inode rewritten: refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "large " << c.large << " in place " << c.inPlace);
    gorse::test::TempDir dir;
    auto good = MakeBundle("alpha", c.large);
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "s.bundle", good));
    Backdate(dir / "s.bundle");
    std::string error;
    auto expect = Expect(good);
    auto r = BundleReader::Open(dir / "s.bundle", &error, &expect);
    ASSERT_TRUE(r) << error;
    Replace(dir / "s.bundle", MakeBundle("omega", c.large), c.inPlace);
    auto bytes = r->Read("Assets/a.txt", &error);
    if (c.servesOriginal) {
      EXPECT_EQ(Text(bytes), "alpha") << error;
    } else {
      EXPECT_FALSE(bytes);
      EXPECT_NE(error.find("s.bundle was changed on disk"), std::string::npos) << error;
    }
  }
}

TEST(BundleVerifyTest, TheStoreChecksTheBytesItOpensNotAnEarlierHashOfThePath) {
  // An earlier check remembered (size, time) of the path; another file of that size and with
  // that modification time takes its place. The reader must hash what it reads.
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    gorse::test::TempDir dir;
    fs::create_directories(dir / "builtin");
    auto good = MakeBundle("alpha", large);
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "builtin" / "s.bundle", good));
    Backdate(dir / "builtin" / "s.bundle");
    BundleStore store(dir / "builtin", dir / "cache");
    BundleInfo info{"s.bundle", static_cast<int64_t>(good.size()), Sha256Hex(good), {}, false};
    std::string why;
    ASSERT_TRUE(store.Verified(info, &why)) << why;

    ASSERT_TRUE(engine::WriteFileAtomic(dir / "builtin" / "s.bundle", MakeBundle("omega", large)));
    Backdate(dir / "builtin" / "s.bundle");
    auto r = store.Open(info, &why);
    EXPECT_FALSE(r);
    EXPECT_NE(why.find("s.bundle has sha256"), std::string::npos) << why;
    EXPECT_FALSE(store.Verified(info, &why)) << "a new inode is hashed again";

    ASSERT_TRUE(engine::WriteFileAtomic(dir / "builtin" / "s.bundle", good));
    r = store.Open(info, &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(Text(r->Read("Assets/a.txt", &why)), "alpha");
    EXPECT_TRUE(store.Verified(info, &why)) << why;
  }
}

class BundleSwapTest : public test::ContentFixture {
 protected:
  void SetUp() override {
    ContentWriter w;
    w.AddAsset({"Assets/Data/a.txt", test::Guid(1), AssetType::Text, "text.bundle", {"Lua"}}, "alpha");
    w.AddAsset({"Assets/Data/b.txt", test::Guid(2), AssetType::Text, "text.bundle", {"Lua"}}, "beta");
    std::string error;
    ASSERT_TRUE(w.Write(dir / "builtin", "1", &error)) << error;
    Backdate(dir / "builtin" / "text.bundle");
    cs = std::make_unique<ContentSystem>(harness.engine(), ContentOptions{dir / "builtin", dir / "cache", "", 4, 30000, ""});
    ASSERT_TRUE(cs->Initialize(&error)) << error;
  }
  // Renames a bundle of the same size but other texts over text.bundle, dated as the original.
  void Swap() {
    ContentWriter w;
    w.AddAsset({"Assets/Data/a.txt", test::Guid(1), AssetType::Text, "text.bundle", {"Lua"}}, "ALPHA");
    w.AddAsset({"Assets/Data/b.txt", test::Guid(2), AssetType::Text, "text.bundle", {"Lua"}}, "BETA");
    std::string error;
    ASSERT_TRUE(w.Write(dir / "swap", "1", &error)) << error;
    Backdate(dir / "swap" / "text.bundle");
    fs::rename(dir / "swap" / "text.bundle", dir / "builtin" / "text.bundle");
  }
  AssetPtr Load(const char* key) {
    auto op = cs->LoadAsset(key);
    RunUntil(*op);
    return op->asset;
  }
  std::unique_ptr<ContentSystem> cs;
};

TEST_F(BundleSwapTest, ALoadAfterTheBundleIsSwappedGetsTheVerifiedBytes) {
  ASSERT_TRUE(Load("Assets/Data/a.txt"));
  Swap();
  auto b = Load("Assets/Data/b.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text(), "beta");
}

TEST_F(BundleSwapTest, ABundleSwappedAfterAnAvailabilityCheckLoadsAsAbsentNamingIt) {
  const std::string lua = "Lua";
  EXPECT_EQ(cs->DownloadSizeNow(std::span(&lua, 1)), 0);  // checked and found in place
  Swap();
  harness.ClearLog();
  EXPECT_EQ(Load("Assets/Data/a.txt"), nullptr);
  auto errors = harness.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Assets/Data/a.txt is not available: bundle text.bundle"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("sha256"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace catalog
