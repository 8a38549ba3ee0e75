// The content update manager: key types and labels, size formatting, sizes, and downloads
// against a local content server.
#include <gtest/gtest.h>

#include <random>

#include "content/AddressableManager.h"
#include "platform/catalog/server/ContentServer.h"
#include "platform/engine/Time.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;
using T = AddressableKeyType;

TEST(AddressableManagerKeysTest, LabelUnionsAndTypeStrings) {
  EXPECT_EQ(AddressableManager::GetAddressableKeys({T::InPack, T::ToDownload}),
            (std::vector<std::string>{"Lua", "Default", "MainToDownload", "Event"}));
  EXPECT_EQ(AddressableManager::GetAddressableKeys({T::Event, T::Event}), std::vector<std::string>{"Event"});
  EXPECT_EQ(AddressableManager::GetAddressableKeys({T::All}).size(), 4u);
  EXPECT_TRUE(AddressableManager::GetAddressableKeys({}).empty());
  // The separator follows each name, the last one included, so a single type still ends in a comma
  // and a space.
  EXPECT_EQ(AddressableManager::GetTypeListString({T::InPack}), "InPack, ");
  EXPECT_EQ(AddressableManager::GetTypeListString({T::InPack, T::Event}), "InPack, Event, ");
  EXPECT_EQ(AddressableManager::GetTypeListString({}), "");
  EXPECT_EQ(AddressableManager::GetAddressableLuaKey(), "Lua");
}

TEST(AddressableManagerKeysTest, SizeFormatTable) {
  struct Row {
    double bytes;
    double value;
    const char* unit;
  };
  // The switch to MB needs strictly more than 1048576 bytes: that exact size still reads 1024 KB,
  // and one byte more reads 1.0 MB. Values are rounded to one decimal, with these ties going to
  // the even digit: 256 / 1024 = 0.25 gives 0.2, and 768 / 1024 = 0.75 gives 0.8.
  const Row rows[] = {{1536, 1.5, "KB"}, {1048576, 1024, "KB"}, {1048577, 1.0, "MB"}, {256, 0.2, "KB"},
                      {768, 0.8, "KB"},  {0, 0, "KB"},          {5 * 1048576.0, 5.0, "MB"}};
  for (const auto& r : rows) {
    std::string unit;
    EXPECT_DOUBLE_EQ(AddressableManager::GetFormatedDownloadSize(r.bytes, unit), r.value) << r.bytes;
    EXPECT_EQ(unit, r.unit) << r.bytes;
  }
}

// The fixed seed makes the bytes the same on every call, and pseudo-random content hardly
// compresses, so a bundle built from it stays large.
std::string Noise(size_t n) {
  std::mt19937 rng(3);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class AddressableManagerTest : public content_test::ContentTest {
 protected:
  std::filesystem::path served = dir / "served";
  // Must stay declared after served: members are initialized in declaration order and the options
  // read that path.
  catalog::ContentServer server{catalog::ContentServerOptions{served, 0, "", "", true}};

  // Built-in content holds only the Lua asset. The served version repeats it unchanged and adds
  // art.bundle, so that bundle is the only thing left to download. The base SetUp runs first
  // because it sets the writable directory, and the server must be running before its address is
  // handed to the content system.
  void SetUp() override {
    ContentTest::SetUp();
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    catalog::ContentWriter builtin;
    builtin.AddAsset({"Assets/Lua/main.lua.bytes", Guid(1), catalog::AssetType::Text, "lua.bundle", {"Lua"}}, "print(1)");
    ASSERT_TRUE(builtin.Write(dir / "builtin", "1", &error)) << error;
    catalog::ContentWriter remote;
    remote.AddAsset({"Assets/Lua/main.lua.bytes", Guid(1), catalog::AssetType::Text, "lua.bundle", {"Lua"}}, "print(1)");
    remote.AddAsset({"Assets/Art/a.bytes", Guid(2), catalog::AssetType::Data, "art.bundle", {"MainToDownload"}}, Noise(300000));
    ASSERT_TRUE(remote.Write(served, "2", &error)) << error;
    MakeSystem(server.Url());
  }
};

// InPack labels are covered by the built-in content, so the call ends in success without one
// progress report. With the last argument false the server must not see a single request.
TEST_F(AddressableManagerTest, EverythingCachedReportsSuccessWithoutProgress) {
  int progress = 0;
  std::optional<bool> result;
  AddressableManager::StartTryDownload({T::InPack}, [&](bool ok) { result = ok; }, [&](float, double) { ++progress; }, false);
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(server.Requests().empty());  // checkCatalog false: no catalogue request
  EXPECT_TRUE(harness.Logged("AddressableManager nothing to download"));
}

TEST_F(AddressableManagerTest, DownloadWithCatalogueCheckReportsOneHundredPercentOnceBeforeTheResult) {
  std::vector<std::pair<int64_t, float>> progress;  // frame, percent
  int64_t resultFrame = -1;
  std::optional<bool> result;
  // -2 marks "no callback yet". It can be neither a real size nor -1, the answer of a failed size
  // query.
  double size = -2;
  AddressableManager::StartTryDownload(
      {T::All},
      [&](bool ok) {
        result = ok;
        resultFrame = engine::Time::frameCount();
      },
      [&](float p, double total) {
        progress.emplace_back(engine::Time::frameCount(), p);
        size = total;
      },
      true);
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(*result);
  ASSERT_FALSE(progress.empty());
  int ones = 0;
  // Each progress report must come in an earlier frame than the result, so a progress display gets
  // at least one frame at 100 percent before the result callback runs. Exactly one report may
  // equal 1, and it has to be the last.
  for (auto& [frame, p] : progress) {
    if (p == 1.f) ++ones;
    EXPECT_LT(frame, resultFrame);
  }
  EXPECT_EQ(ones, 1);
  EXPECT_EQ(progress.back().second, 1.f);
  // The total is art.bundle alone, since lua.bundle is already built in. The lookup works only
  // now, because the bundle entered the catalogue with the update.
  EXPECT_EQ(size, static_cast<double>(system->catalog().FindBundle("art.bundle")->size));
  EXPECT_TRUE(harness.Logged("AddressableManager Check Catalog"));
  EXPECT_TRUE(harness.Logged("AddressableManager Update Catalog"));
  EXPECT_TRUE(harness.Logged("AddressableManager download success"));
  // Asking again after the download proves the bundle was stored: the same labels now need 0
  // bytes.
  double after = -2;
  AddressableManager::StartGetDownloadSize({T::All}, [&](double s) { after = s; });
  ASSERT_TRUE(RunUntil([&] { return after != -2; }));
  EXPECT_EQ(after, 0);
}

TEST_F(AddressableManagerTest, AFailedSizeQueryIsAFailureNotNothingToDownload) {
  // Without a content system the size query answers -1. The local starts at 0 here, unlike the -2
  // elsewhere, because 0 would mean nothing to download and must not be the answer.
  ContentAccess::Set(nullptr);
  double size = 0;
  AddressableManager::StartGetDownloadSize({T::All}, [&](double s) { size = s; });
  ASSERT_TRUE(RunUntil([&] { return size != 0; }));
  EXPECT_EQ(size, -1);
  std::optional<bool> result;
  // A null progress callback is accepted. The failed size query has to surface as false, not as
  // the success that a size of 0 would give.
  AddressableManager::StartTryDownload({T::All}, [&](bool ok) { result = ok; }, nullptr, false);
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_TRUE(harness.Logged("AddressableManager download failed"));
}

TEST_F(AddressableManagerTest, AFailedDownloadReportsFalseOnce) {
  // The served catalogue still lists the bundle, so the catalogue check passes and the failure
  // comes from fetching the file itself.
  std::filesystem::remove(served / "art.bundle");
  int results = 0;
  std::optional<bool> result;
  AddressableManager::StartTryDownload({T::ToDownload}, [&](bool ok) {
    ++results;
    result = ok;
  }, nullptr, true);
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  // Extra frames give a wrongly repeated callback the chance to arrive before the count is
  // checked.
  harness.Frames(3);
  EXPECT_EQ(results, 1);
  EXPECT_FALSE(*result);
}

// Adding the component registers it as Instance and renames its object from "x". The size query is
// then called on the component itself instead of through the static starter.
TEST_F(AddressableManagerTest, TheManagerIsASurvivingSingletonAndRunsItsOwnRoutines) {
  auto* go = harness.engine().CreateObject("x");
  auto* m = go->AddComponent<AddressableManager>();
  EXPECT_EQ(AddressableManager::Instance.get(), m);
  EXPECT_EQ(go->name(), "[AddressableManager]");
  double size = -2;
  m->GetDownloadSizeAsync({T::ToDownload}, [&](double s) { size = s; });
  ASSERT_TRUE(RunUntil([&] { return size != -2; }));
  EXPECT_EQ(size, 0);  // no remote catalogue yet: nothing known to download
}

}  // namespace
