// Catalogue parsing (every malformed form), canonical writing, label unions and closures.
#include <gtest/gtest.h>

#include "platform/catalog/Catalog.h"

namespace catalog {
namespace {

// Feeds Catalog::Parse with JSON put together from text, then builds catalogues in code to test
// label lookups, bundle closures and merging. Doc() wraps the output of Bundle() and AssetJson()
// into a whole document, and a malformed case swaps one piece for a bad one. Parsing gives either
// a catalogue or an error whose wording is matched by fragment. The same placeholder hash serves
// throughout, since no bundle file is read here.
const std::string kSha(64, 'a');

// The pieces are pasted in raw, so callers put the commas between items themselves and an empty
// text gives an empty array. With no arguments beyond two empty ones the result is
// {"format":1,"version":"1","bundles":[],"assets":[]}. Passing another head replaces format and
// version together.
std::string Doc(std::string bundles, std::string assets, std::string head = R"("format":1,"version":"1")") {
  return "{" + head + R"(,"bundles":[)" + bundles + R"(],"assets":[)" + assets + "]}";
}
// The extra text lands right after the sha256 and must bring its own leading comma. The name is
// not escaped: the backslash case writes four in C++, which are two in the JSON and one in the
// parsed name.
std::string Bundle(std::string name, std::string extra = "") {
  return R"({"name":")" + name + R"(","size":10,"sha256":")" + kSha + "\"" + extra + "}";
}
std::string AssetJson(std::string key, std::string guid, std::string bundle = "a.bundle", std::string type = "text") {
  return R"({"key":")" + key + R"(","guid":")" + guid + R"(","type":")" + type + R"(","bundle":")" + bundle +
         R"(","labels":["Lua"]})";
}
const std::string kGuid1 = "0123456789abcdef0123456789abcdef";
// A second valid GUID, so that the duplicate-key case differs in GUID and can fail only on the
// key.
const std::string kGuid2 = "fedcba9876543210fedcba9876543210";

TEST(CatalogTest, ParsesAWellFormedCatalogue) {
  // b.bundle depends on a.bundle, and the asset lives in b.bundle, so both kinds of reference to a
  // bundle get resolved. The null error pointer is allowed when the caller does not want the text.
  auto c = Catalog::Parse(Doc(Bundle("a.bundle") + "," + Bundle("b.bundle", R"(,"deps":["a.bundle"])"),
                              AssetJson("Assets/Lua/main.lua.bytes", kGuid1, "b.bundle")),
                          nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->version(), "1");
  ASSERT_NE(c->FindByKey("Assets/Lua/main.lua.bytes"), nullptr);
  EXPECT_EQ(c->FindByGuid(kGuid1)->key, "Assets/Lua/main.lua.bytes");
  EXPECT_EQ(c->FindBundle("b.bundle")->deps, std::vector<std::string>{"a.bundle"});
  // Serialized text must parse again and serialize to the same text, so nothing the writer emits
  // is lost or reordered on the way back.
  auto round = Catalog::Parse(c->Serialize(), nullptr);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->Serialize(), c->Serialize());
}

struct Malformed {
  const char* name;
  std::string json;
  const char* fragment;
};

TEST(CatalogTest, RejectsEveryMalformedForm) {
  const std::string a = Bundle("a.bundle");
  // Some cases lack several fields, and the fragment then fixes which is reported: the asset
  // without a key also has no type or bundle, yet the error must be about the key. Hashes must be
  // in lower case, so 64 letters 'A' are refused although they are hex digits.
  const Malformed cases[] = {
      {"not json", "{", "not JSON"},
      {"not an object", "[]", "not a JSON object"},
      {"empty", "", "not JSON"},
      {"hostile nesting", std::string(200000, '['), "nested deeper than 256 levels"},
      {"trailing text", R"({"format":1,"version":"1","bundles":[],"assets":[]} x)", "not JSON"},
      {"wrong format", Doc(a, "", R"("format":2,"version":"1")"), "format"},
      {"no version", Doc(a, "", R"("format":1)"), "version"},
      {"empty version", Doc(a, "", R"("format":1,"version":"")"), "version"},
      {"bundles not array", R"({"format":1,"version":"1","bundles":{},"assets":[]})", "bundles"},
      {"no assets", R"({"format":1,"version":"1","bundles":[]})", "assets"},
      {"bundle not object", Doc("5", ""), "bundle #0"},
      {"bundle no name", Doc(R"({"size":1,"sha256":")" + kSha + "\"}", ""), "no name"},
      {"bundle traversal", Doc(Bundle("../x"), ""), "confined"},
      {"bundle absolute", Doc(Bundle("/etc/x"), ""), "confined"},
      {"bundle backslash", Doc(Bundle("a\\\\b"), ""), "confined"},
      {"negative size", Doc(R"({"name":"a","size":-1,"sha256":")" + kSha + "\"}", ""), "size"},
      {"float size", Doc(R"({"name":"a","size":1.5,"sha256":")" + kSha + "\"}", ""), "size"},
      {"short sha", Doc(R"({"name":"a","size":1,"sha256":"abc"})", ""), "sha256"},
      {"upper sha", Doc(R"({"name":"a","size":1,"sha256":")" + std::string(64, 'A') + "\"}", ""), "sha256"},
      {"duplicate bundle", Doc(a + "," + a, ""), "twice"},
      {"unknown dep", Doc(Bundle("a.bundle", R"(,"deps":["zz"])"), ""), "unknown bundle"},
      {"deps not array", Doc(Bundle("a.bundle", R"(,"deps":"zz")"), ""), "deps"},
      {"asset no key", Doc(a, R"({"guid":")" + kGuid1 + "\"}"), "no key"},
      {"key outside Assets", Doc(a, AssetJson("UI/x", kGuid1)), "under Assets/"},
      {"key traversal", Doc(a, AssetJson("Assets/../x", kGuid1)), "under Assets/"},
      {"bad guid", Doc(a, AssetJson("Assets/x", "123")), "guid"},
      {"unknown type", Doc(a, AssetJson("Assets/x", kGuid1, "a.bundle", "movie")), "unknown type"},
      {"unknown bundle", Doc(a, AssetJson("Assets/x", kGuid1, "nope")), "unknown bundle"},
      {"duplicate key", Doc(a, AssetJson("Assets/x", kGuid1) + "," + AssetJson("Assets/x", kGuid2)), "twice"},
      {"duplicate guid", Doc(a, AssetJson("Assets/x", kGuid1) + "," + AssetJson("Assets/y", kGuid1)), "used by"},
      {"labels not texts", Doc(a, R"({"key":"Assets/x","guid":")" + kGuid1 + R"(","type":"text","bundle":"a.bundle","labels":[1]})"), "labels"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Catalog::Parse(c.json, &error)) << c.name;
    // Matching the message proves that the intended rule refused the document and not some earlier
    // one.
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
  }
}

TEST(CatalogTest, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '[');
  std::string error;
  EXPECT_FALSE(Catalog::Parse(deep, &error));
}

TEST(CatalogTest, LabelUnionsAndDependencyClosures) {
  Catalog c;
  // The dependencies form a chain, event to ui to base, with one asset in ui and one in event.
  c.AddBundle({"base", 5, kSha, {}, false});
  c.AddBundle({"ui", 7, kSha, {"base"}, false});
  c.AddBundle({"event", 11, kSha, {"ui"}, false});
  c.AddAsset({"Assets/a", kGuid1, AssetType::Text, "ui", {"Default", "Lua"}});
  c.AddAsset({"Assets/b", kGuid2, AssetType::Text, "event", {"Event"}});
  std::vector<std::string> labels{"Lua", "Default"};
  // Assets/a carries both labels asked for and must still be listed once.
  EXPECT_EQ(c.KeysWithAnyLabel(labels), std::vector<std::string>{"Assets/a"});
  // The asset's own bundle ui brings in base. The closure follows dependencies only downwards, so
  // event, which needs ui, stays out.
  EXPECT_EQ(c.BundleClosure(c.KeysWithAnyLabel(labels)), (std::set<std::string>{"base", "ui"}));
  std::vector<std::string> all{"Lua", "Event"};
  EXPECT_EQ(c.BundleClosure(c.KeysWithAnyLabel(all)), (std::set<std::string>{"base", "event", "ui"}));
}

TEST(CatalogTest, MergeLetsRemoteEntriesWin) {
  Catalog builtin;
  builtin.SetVersion("b");
  builtin.AddBundle({"x", 1, kSha, {}, false});
  // The remote catalogue below holds this key and GUID again. In a merge that replaces the entry,
  // while inside one parsed document it is an error.
  builtin.AddAsset({"Assets/a", kGuid1, AssetType::Text, "x", {}});
  Catalog remote;
  remote.SetVersion("r");
  remote.AddBundle({"y", 2, kSha, {}, false});
  remote.AddAsset({"Assets/a", kGuid1, AssetType::Text, "y", {}});
  remote.AddAsset({"Assets/b", kGuid2, AssetType::Text, "y", {}});
  builtin.MergeFrom(remote);
  EXPECT_EQ(builtin.FindByKey("Assets/a")->bundle, "y");
  EXPECT_NE(builtin.FindByKey("Assets/b"), nullptr);
  // Bundles are merged and not swapped out: x stays although no asset points to it after the
  // merge.
  EXPECT_NE(builtin.FindBundle("x"), nullptr);
  EXPECT_EQ(builtin.version(), "r");
}

}  // namespace
}  // namespace catalog
