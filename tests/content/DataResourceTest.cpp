// The data configuration: lookup order, the eight loads, failures.
#include <gtest/gtest.h>

#include "content/DataResource.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;

// Lookup walks the entries in order and compares both fields of each one, so an earlier fileKey
// match would win over a later shortName match. A null entry keeps its place in the list, and the
// lookup has to step over it.
TEST(ResConfigListTest, GetConfigReturnsTheFirstEntryMatchingEitherField) {
  auto list = ResConfigList::Parse(
      R"({"resConfigList":[null,{"shortName":"Bag","fileKey":"Assets/UI/Bag.prefab"},
          {"shortName":"Other","fileKey":"Bag"},{"shortName":"x","fileKey":"Assets/x","assetReference":"abc"}]})",
      nullptr);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->resConfigList.size(), 4u);
  EXPECT_EQ(list->resConfigList[0], nullptr);
  EXPECT_EQ(list->GetConfig("Bag")->fileKey, "Assets/UI/Bag.prefab");  // entry 1 by shortName, before entry 2 by fileKey
  EXPECT_EQ(list->GetConfig("Assets/x")->assetReference.guid, "abc");
  EXPECT_EQ(list->GetConfig("bag"), nullptr);  // case-sensitive
  std::string error;
  // An element that is neither null nor an object fails the whole parse, as does broken JSON. The
  // error pointer may be null, as in the first call.
  EXPECT_FALSE(ResConfigList::Parse(R"({"resConfigList":[1]})", &error));
  EXPECT_FALSE(ResConfigList::Parse("[", &error));
}

class DataResourceTest : public content_test::ContentTest {
 protected:
  // Writes one list per config name, each with a single entry whose shortName is that name, so a
  // test can tell which list it got. Passing false leaves out AudioFileConfig, and the Guid number
  // advances only for lists that are written.
  void Build(bool all) {
    catalog::ContentWriter w;
    int n = 1;
    for (auto name : DataResource::kConfigNames) {
      if (!all && name == "AudioFileConfig") continue;
      w.AddAsset({"Assets/DataConfig/" + std::string(name) + ".asset", Guid(n++), catalog::AssetType::Data, "config.bundle", {"Default"}},
                 R"({"resConfigList":[{"shortName":")" + std::string(name) + R"(","fileKey":"k"}]})");
    }
    Install(w);
  }
};

TEST_F(DataResourceTest, LoadsAllEightListsThenCallsBackTrueOnce) {
  Build(true);
  // ConfigMap is static, so lists from an earlier test would otherwise count towards the expected
  // size.
  DataResource::ConfigMap.clear();
  std::vector<bool> results;
  DataResource::LoadDataConfig([&](bool ok) { results.push_back(ok); });
  // Read before a frame has run: all eight loads must already be counted as started when
  // LoadDataConfig returns.
  EXPECT_EQ(AddressableLoader::assetLoadingCounter(), 8);  // all started before any completes
  ASSERT_TRUE(RunUntil([&] { return !results.empty(); }));
  // Two more frames would reveal a second callback.
  harness.Frames(2);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(DataResource::ConfigMap.size(), 8u);
  EXPECT_EQ(DataResource::ConfigMap["SceneConfig"]->GetConfig("SceneConfig")->fileKey, "k");
  EXPECT_TRUE(harness.Logged("DataResource loading Assets/DataConfig/UIPrefabConfig.asset"));
}

TEST_F(DataResourceTest, AMissingListCallsBackFalseAndKeepsTheOthers) {
  Build(false);
  DataResource::ConfigMap.clear();
  std::vector<bool> results;
  DataResource::LoadDataConfig([&](bool ok) { results.push_back(ok); });
  // Waits for every load to end instead of for the callback, so the seven good lists are stored
  // whichever moment the failure is reported. One false is expected, and 8 - 1 = 7 lists remain.
  ASSERT_TRUE(RunUntil([&] { return AddressableLoader::assetLoadingCounter() == 0; }));
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(DataResource::ConfigMap.size(), 7u);
}

TEST_F(DataResourceTest, TwoLoadsInFlightEachCallTheirOwnCallback) {
  Build(true);
  int a = 0, b = 0;
  // Adding the bool counts successful callbacks, so a and b must each end at 1. If the two calls
  // shared their progress, one callback could be lost or fire twice.
  DataResource::LoadDataConfig([&](bool ok) { a += ok; });
  DataResource::LoadDataConfig([&](bool ok) { b += ok; });
  ASSERT_TRUE(RunUntil([&] { return a && b; }));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

}  // namespace
