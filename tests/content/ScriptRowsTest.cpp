// Each content, configuration and device class called from Lua the way game scripts call it.
#include <gtest/gtest.h>

#include "boot/core/PlatformInterface.h"
#include "content/AddressableManager.h"
#include "content/DataResource.h"
#include "lua/ExportList.h"
#include "platform/engine/Files.h"
#include "platform/script/LuaEnv.h"
#include "protect/Crypt.h"
#include "tests/content/ContentTestSupport.h"

namespace {

using content_test::Guid;

// Runs small Lua chunks against the exported classes and compares what the scripts saw with the
// C++ expectations. SetUp builds a one-bundle catalogue, installs it, then creates the Lua
// environment. A test starts work with Run, its Lua callbacks store their results in globals, Wait
// turns the engine until those globals are set, and Global reads them back as text. Globals live
// as long as the environment, so a later chunk in the same test sees them, while a `local` ends
// with its chunk.
class ScriptRowsTest : public content_test::ContentTest {
 protected:
  std::unique_ptr<script::LuaEnv> env;
  void SetUp() override {
    ContentTest::SetUp();
    catalog::ContentWriter w;
    std::string data = R"({"hp":9})";
    // Encrypts the buffer in place, so it has to come before AddAsset takes the data. The loader
    // test expects the plain {"hp":9} back, which shows that LoadText undoes this step.
    Crypt::CryptBytes(std::span<char>(data.data(), data.size()));
    w.AddAsset({"Assets/Data/hero.bytes", Guid(1), catalog::AssetType::Text, "b.bundle", {"Lua"}}, data);
    w.AddAsset({"Assets/UI/Bag.prefab", Guid(2), catalog::AssetType::Prefab, "b.bundle", {"Default"}}, R"({"name":"Bag"})");
    w.AddAsset({"Assets/Scenes/S.scene", Guid(3), catalog::AssetType::Scene, "b.bundle", {}}, R"({"name":"S"})");
    w.AddAsset({"Assets/UI/icon.png", Guid(4), catalog::AssetType::Sprite, "b.bundle", {}}, "PNG");
    // Each config asset holds the same single entry, "bag", pointing at the prefab stored under
    // Guid(2). The guid number is derived from the name: "UIPrefabConfig" has 14 characters and
    // starts with 'U' (85), so it gets 100 + 98 + 85 = 283. Two names with equal length and first
    // letter would share a guid.
    for (auto name : DataResource::kConfigNames)
      w.AddAsset({"Assets/DataConfig/" + std::string(name) + ".asset", Guid(100 + static_cast<int>(name.size() * 7 + name[0])),
                  catalog::AssetType::Data, "b.bundle", {}},
                 R"({"resConfigList":[{"shortName":"bag","fileKey":"Assets/UI/Bag.prefab","assetReference":")" + Guid(2) + R"("}]})");
    Install(w);
    env = std::make_unique<script::LuaEnv>();
    ASSERT_TRUE(env->Install(lua::ExportList()));
  }
  // Reverse order of SetUp: the Lua state, with the callbacks and objects it holds, goes before
  // the content it refers to.
  void TearDown() override {
    env.reset();
    ContentTest::TearDown();
  }
  // ASSERT inside a helper leaves only the helper. A failing chunk marks the test as failed, but
  // the test body goes on.
  void Run(const std::string& code) { ASSERT_EQ(env->DoString(code, "test"), script::CallStatus::Ok) << code; }
  // Takes any Lua expression, not just a name, for example `#uuid` or `op.error`. The value passes
  // through tostring, so nil reads as "nil" and false as "false". The expression must not raise an
  // error, since the status of this chunk is not looked at.
  std::string Global(const std::string& name) {
    env->DoString("__t = tostring(" + name + ")", "read");
    return env->Globals().Get<std::string>("__t").value_or("<none>");
  }
  // The condition must yield a real boolean because its text is compared with "true". In Lua `a
  // and b` gives the value of b, hence the `~= nil` in the conditions.
  bool Wait(const std::string& condition) {
    return RunUntil([&] { return Global(condition) == "true"; });
  }
};

// Covers the accepted forms of a key: a path without "Assets/" for the text and the prefab, a full
// path for the sprite, and a bare guid for the scene.
TEST_F(ScriptRowsTest, AddressableLoader) {
  Run(R"(
    AddressableLoader.LoadText("Data/hero.bytes", function(t) text = t end)
    AddressableLoader.LoadSprite("Assets/UI/icon.png", function(s) sprite = s.key end)
    AddressableLoader.LoadPrefab("UI/Bag.prefab", nil, Vector3(1, 2, 3), function(o) bag = o.name end)
    AddressableLoader.LoadScene(")" + Guid(3) + R"(", 1, function(s) scene = s.name; valid = s:IsValid() end)
    AddressableLoader.EnableLogging()
    AddressableLoader.DisableLogging()
  )");
  // `valid` is set in the same callback as `scene`, so waiting for `scene` covers both.
  ASSERT_TRUE(Wait("text ~= nil and sprite ~= nil and bag ~= nil and scene ~= nil"));
  EXPECT_EQ(Global("text"), R"({"hp":9})");
  EXPECT_EQ(Global("sprite"), "Assets/UI/icon.png");
  EXPECT_EQ(Global("bag"), "Bag");
  EXPECT_EQ(Global("valid"), "true");
  // The scene was loaded by guid but is unloaded by its name, which is also what the callback
  // receives.
  Run(R"(AddressableLoader.UnloadScene("S", function(n) unloaded = n end))");
  ASSERT_TRUE(Wait("unloaded == 'S'"));
}

TEST_F(ScriptRowsTest, ScenesByNameAndKeyComeFromTheContentSystem) {
  Run(R"(
    canS, canMissing = SceneManager.CanLoad("S"), SceneManager.CanLoad("Missing")
    op = SceneManager.LoadScene("S", LoadSceneMode.Additive)
    AddressableLoader.LoadScene("Assets/Scenes/S.scene", 1, function(s) byKey = s:IsValid() end)
    AddressableLoader.LoadScene("S", 1, function(s) byName = s:IsValid() end)
    bad = SceneManager.LoadScene("Missing", LoadSceneMode.Single)
  )");
  // A failed load also reaches isDone, with the reason in `error`; a successful one leaves `error`
  // an empty string, not nil.
  ASSERT_TRUE(Wait("op.isDone and bad.isDone and byKey ~= nil and byName ~= nil"));
  EXPECT_EQ(Global("canS"), "true");
  EXPECT_EQ(Global("canMissing"), "false");
  EXPECT_EQ(Global("op.error"), "");
  EXPECT_EQ(Global("byKey"), "true");
  EXPECT_EQ(Global("byName"), "true");
  EXPECT_NE(Global("bad.error").find("no scene named 'Missing'"), std::string::npos);
  Run(R"(
    count = 0
    for i = 0, SceneManager.sceneCount - 1 do
      if SceneManager.GetSceneNameAt(i) == "S" then count = count + 1 end
    end
    AddressableLoader.UnloadScene("S", function(n) unloaded = n end)
  )");
  // One S from SceneManager.LoadScene and two from AddressableLoader, by key and by name: loading
  // a scene again adds another instance. The failed load of "Missing" adds none and, although its
  // mode is Single, removes none.
  EXPECT_EQ(Global("count"), "3");
  ASSERT_TRUE(Wait("unloaded == 'S'"));
}

TEST_F(ScriptRowsTest, AddressableManagerAndKeyType) {
  Run(R"(
    key = AddressableManager.GetAddressableLuaKey()
    v, unit = AddressableManager.GetFormatedDownloadSize(1536)
    AddressableManager.GetDownloadSize({AddressableKeyType.InPack, "Event"}, function(s) size = s end)
    AddressableManager.TryDownload({AddressableKeyType.All}, function(ok) done = ok end, nil, false)
    AddressableManager.bNeedAllRes = true
    ok, err = pcall(AddressableManager.GetDownloadSize, {true}, nil)
  )");
  EXPECT_EQ(Global("key"), "Lua");
  // Lua receives two results, the number and its unit: 1536 / 1024 = 1.5 and "KB".
  EXPECT_EQ(Global("v") + Global("unit"), "1.5KB");
  // The assignment in Lua writes the C++ static itself, which outlives this test. It is put back
  // to false at the end so that later tests are not affected.
  EXPECT_TRUE(AddressableManager::bNeedAllRes);
  EXPECT_EQ(Global("ok"), "false");
  const std::string err = Global("err");
  // `true` is no key type. The refusal may come from converting the table element or from matching
  // the arguments, so either message is accepted.
  EXPECT_TRUE(err.find("AddressableKeyType") != std::string::npos ||
              err.find("invalid arguments to AddressableManager.GetDownloadSize!") != std::string::npos)
      << err;
  ASSERT_TRUE(Wait("size ~= nil and done ~= nil"));
  // There is nothing to download. The size reaches Lua as a float, so zero prints as "0.0" and not
  // "0".
  EXPECT_EQ(Global("size"), "0.0");
  EXPECT_EQ(Global("done"), "true");
  AddressableManager::bNeedAllRes = false;
}

TEST_F(ScriptRowsTest, DataResourceResConfigAndList) {
  Run(R"(
    DataResource.LoadDataConfig(function(ok) loaded = ok end)
  )");
  // ConfigMap is read only after the load has reported success.
  ASSERT_TRUE(Wait("loaded == true"));
  // `key` and `ref` are read before the update calls. Those calls are checked only for being
  // callable from Lua without an error, which Run would report.
  Run(R"(
    local list = DataResource.ConfigMap["UIPrefabConfig"]
    local c = list:GetConfig("bag")
    key = c.fileKey
    ref = c.assetReference
    c:UpdateFileKey(); c:UpdateAssetReference()
    list:GenShortNameToLuaFile(); list:UpdateAndDeleteNull(); list:UpdateFileKeys(); list:UpdateAssetReferences()
    missing = list:GetConfig("nope")
    local fresh = ResConfig()
    fresh.shortName = "x"
    made = fresh.shortName
  )");
  EXPECT_EQ(Global("key"), "Assets/UI/Bag.prefab");
  EXPECT_EQ(Global("ref"), Guid(2));
  // An unknown short name gives nil rather than an error.
  EXPECT_EQ(Global("missing"), "nil");
  EXPECT_EQ(Global("made"), "x");
}

TEST_F(ScriptRowsTest, CdnLoaderAndLoadUrlImage) {
  std::filesystem::create_directories(dir / "writable" / "cdn");
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "writable" / "cdn" / "a.json", std::string_view("{}")));
  Run(R"(
    CDNLoader.LoadText(PathHelper.GetCdnPath() .. "a.json", function(t) cdn = t end)
    ok, err = pcall(function() return CDNLoader() end)
    LoadUrlImage.Instance:LoadSprite("http://127.0.0.1:9/none.png", function(s) never = true end)
  )");
  ASSERT_TRUE(Wait("cdn ~= nil"));
  EXPECT_EQ(Global("cdn"), "{}");
  EXPECT_NE(Global("err").find("CDNLoader does not have a constructor!"), std::string::npos);
  // The log line is awaited first. Without it, `never` could still be nil just because the request
  // had not ended yet; after it, nil means a failed download does not run the callback.
  ASSERT_TRUE(RunUntil([&] { return harness.Logged("LoadUrlImage DownloadImage error"); }));
  EXPECT_EQ(Global("never"), "nil");
}

TEST_F(ScriptRowsTest, PlatformInterfaceFirebaseManagerAndProjectConfig) {
  Run(R"(
    local p = Tandem.PlatformInterface.Instance
    channel = p:GetChannel()
    locale = p:GetLocale()
    uuid = p:GenerateUUID()
    same = p:GetOSName() == p:GetOSVersion()
    p:SetString2Clipboard("hi"); clip = p:GetStringFromClipboard()
    link = p:GetDeeplinkUri()
    installed = p:IsAppInstalled("x")
    local f = Tandem.FirebaseManager.Instance
    f:LogLevelUpEvent(7); f:LogEvent("e", "{}"); f:CrashlyticsLog("c"); f:SetUserId("u")
    header = ProjectConfig.GenerateClientHeader("1.2")
    abroad = ProjectConfig.IsAbroadVersion()
    version = ProjectConfig.CLIENT_VERSION
    headerKey = ProjectConfig.NET_CLIENT_HEADER_KEY
    ok = pcall(function() ProjectConfig.CLIENT_VERSION = "9" end)
  )");
  EXPECT_EQ(Global("channel"), "60");
  EXPECT_EQ(Global("locale"), "zh_CN");
  // 36 is the usual text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(Global("#uuid"), "36");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_EQ(Global("clip"), "hi");
  EXPECT_EQ(Global("link"), "");
  EXPECT_EQ(Global("installed"), "false");
  // The first 29 characters end just after "1.2#". They carry the channel 60 as "C60" and the
  // version passed by the script; what follows is not compared.
  EXPECT_EQ(Global("header:sub(1, 29)"), "ver(1.0);game(pebble#C60#1.2#");
  EXPECT_EQ(Global("abroad"), "true");
  EXPECT_EQ(Global("version"), "0.1.0");
  EXPECT_EQ(Global("headerKey"), "Gorse-Client");
  // Assigning to CLIENT_VERSION raises a Lua error, so pcall returns false: scripts can read the
  // field but not set it.
  EXPECT_EQ(Global("ok"), "false");
}

}  // namespace
