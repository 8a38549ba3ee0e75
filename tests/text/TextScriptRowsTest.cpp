// The game-text and language classes called from Lua the way game scripts call them.
#include <gtest/gtest.h>

#include "boot/core/PathHelper.h"
#include "lua/ExportList.h"
#include "platform/engine/Files.h"
#include "platform/script/LuaEnv.h"
#include "tests/text/LocalizationTestSupport.h"

namespace {

// Runs script chunks against live models. Results leave Lua as globals: a chunk assigns them
// without local, and the test reads them back as strings through Global.
class TextScriptRowsTest : public text_test::LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    InstallContent();
    // Set before the models are made, so that a hand-off during their startup cannot be missed.
    // RunUntil below then waits for the flag, and scripts run only once startup is over.
    GameTextModel::SetStartupHandOff([this] { started = true; });
    MakeModels();
    ASSERT_TRUE(RunUntil([&] { return started; }));
    env = std::make_unique<script::LuaEnv>();
    ASSERT_TRUE(env->Install(lua::ExportList()));
  }
  // The Lua environment goes first, while what the base fixture set up is still there, and the
  // base cleans up afterwards.
  void TearDown() override {
    env.reset();
    LocalizationTest::TearDown();
  }
  // The ASSERT returns from this helper only: after a failed chunk the calling test goes on and
  // its later checks fail as well.
  void Run(const std::string& code) { ASSERT_EQ(env->DoString(code, "test"), script::CallStatus::Ok) << code; }
  // Wraps the expression in tostring, so booleans and numbers are compared as text: true reads as
  // "true", an unset global as "nil".
  std::string Global(const std::string& expr) {
    env->DoString("__t = tostring(" + expr + ")", "read");
    return env->Globals().Get<std::string>("__t").value_or("<none>");
  }
  std::unique_ptr<script::LuaEnv> env;
  bool started = false;
};

// Keys are found whatever their case and surrounding blanks: " LEVEL " and "Level" reach the same
// entry. Without an argument table the placeholder stays in the text.
TEST_F(TextScriptRowsTest, GameTextModel) {
  Run(R"(
    local m = GameTextModel.Instance
    plain = m:GetText("Level")
    filled = m:GetText(" LEVEL ", {7})
    mixed = m:GetText("mix", {})
    ok = m:LoadText('{"Mix":"{0}|{1}|{2}|{3}|{4}|{5}","esc":"{{{0}}}"}')
    bad = m:LoadText('{"x":1}')
    mixed = m:GetText("mix", {1.0, 0.25, true, "s", nil, {}})
    esc = m:GetText("esc", {"x"})
    has = m:HasText("BTN_OK")
    key = m:GetCdnTextFileKey()
    m:LoadCdnText(function(found) cdn = found end)
  )");
  EXPECT_EQ(Global("plain"), "Level {0}");
  EXPECT_EQ(Global("filled"), "Level 7");
  EXPECT_EQ(Global("ok"), "true");
  // A value that is not a string makes LoadText refuse the JSON.
  EXPECT_EQ(Global("bad"), "false");
  // One argument of each kind: 1.0 loses its fraction, true gets a capital, nil leaves its place
  // empty without ending the list, and a table shows only its type name.
  EXPECT_EQ(Global("mixed"), "1|0.25|True|s||table");
  // In "{{{0}}}" the outer pairs are escaped braces and the inner {0} is the placeholder, so x
  // comes out in single braces.
  EXPECT_EQ(Global("esc"), "{x}");
  EXPECT_EQ(Global("has"), "true");
  EXPECT_EQ(Global("key"), "GameText/en.json");
  // The callback arrives after the call has returned, so the global is polled. It gets false
  // because the file is written only below.
  EXPECT_TRUE(RunUntil([&] { return Global("cdn") == "false"; }));
  // The callback may be left out or nil; each load is waited for before the next.
  std::filesystem::create_directories(PathHelper::GetCdnPath() + "GameText");
  ASSERT_TRUE(engine::WriteFileAtomic(PathHelper::GetCdnPath() + "GameText/en.json", std::string_view(R"({"from_cdn":"c"})")));
  Run("GameTextModel.Instance:LoadCdnText()");
  EXPECT_TRUE(RunUntil([&] { return GameTextModel::Instance->HasText("from_cdn"); }));
  // Without this the key from the first load would satisfy the next wait at once, and the nil call
  // would go unproved.
  GameTextModel::Instance->Clear();
  Run("GameTextModel.Instance:LoadCdnText(nil)");
  EXPECT_TRUE(RunUntil([&] { return GameTextModel::Instance->HasText("from_cdn"); }));
  // Wrong argument types are the bridge's error.
  EXPECT_NE(env->DoString("GameTextModel.Instance:LoadCdnText(5)", "t"), script::CallStatus::Ok);
  EXPECT_TRUE(harness.Logged("invalid arguments to GameTextModel.LoadCdnText!"));
}

// All changes happen in one chunk, so each language must be in force by the very next statement.
// ChangeLanguage takes either an enum value or a name.
TEST_F(TextScriptRowsTest, LocalizationModel) {
  Run(R"(
    local m = LocalizationModel.Instance
    loaded = m.Isloaded
    cur = m:GetCurLanguageInString()
    options = #m:GetLanguageOptions()
    m:ChangeLanguageWithString(" ZH_CN ")
    after = m:GetCurLanguageInString()
    cjk = m:IsLanguageCJK()
    text = GameTextModel.Instance:GetText("level", {3})
    m:ChangeLanguage(Language.KO)
    ko = m:GetCurLanguage() == Language.KO
    def = LocalizationModel.GetDefaultLanguage() == Language.EN_US
    m:ChangeLanguage("JA")
    ja = m:GetCurLanguageInString()
  )");
  EXPECT_EQ(Global("loaded"), "true");
  EXPECT_EQ(Global("cur"), "EN_US");
  EXPECT_EQ(Global("options"), "3");
  EXPECT_EQ(Global("after"), "ZH_CN");
  EXPECT_EQ(Global("cjk"), "true");
  // Changing the language also swaps the game texts: the same key now gives the Chinese pattern,
  // filled with 3.
  EXPECT_EQ(Global("text"), "第3关");
  EXPECT_EQ(Global("ko"), "true");
  EXPECT_EQ(Global("def"), "true");
  EXPECT_EQ(Global("ja"), "EN_US");  // not configured: the fallback
}

TEST_F(TextScriptRowsTest, TextsWithTheLanguagesFonts) {
  Run(R"(
    local m = LocalizationModel.Instance
    local go = SceneObject.CreateUI("label")
    go.rectTransform.sizeDelta = Vector2(300, 100)
    local legacy = go:AddComponent("Text")
    legacy.font = m.font
    legacy.text = "Hello"
    legacy.fontSize = 20
    legacy.resizeTextForBestFit = true
    legacy.resizeTextMaxSize = 60
    family = legacy.font.familyName
    width = legacy.preferredWidth
    fitted = legacy.fontSizeUsedForBestFit
    local meshGo = SceneObject.CreateUI("mesh")
    meshGo.rectTransform.sizeDelta = Vector2(600, 100)
    local mesh = meshGo:AddComponent("TextMeshUI")
    mesh.font = m.meshProFont
    mesh.text = "Hi there"
    mesh.fontStyle = FontStyles.Bold + FontStyles.UpperCase
    fontName = mesh.font.name
    chars = mesh.characterCount
    lines = mesh.lineCount
    wide = mesh.boundsMax.x > mesh.boundsMin.x
    material = mesh.materialName
    ok, err = pcall(function() mesh.fontStyle = 1000 end)
  )");
  EXPECT_EQ(Global("family"), "DejaVu Sans");
  // A float zero is written as "0.0" by tostring, so that is the form to rule out.
  EXPECT_NE(Global("width"), "0.0");
  // Best fit grows past the fontSize of 20 up to the maximum, since "Hello" at 60 still fits the
  // 300 x 100 box.
  EXPECT_EQ(Global("fitted"), "60");
  EXPECT_EQ(Global("fontName"), "DejaVuSans SDF");
  // The space counts as a character: 2 + 1 + 5.
  EXPECT_EQ(Global("chars"), "8");
  EXPECT_EQ(Global("lines"), "1");
  EXPECT_EQ(Global("wide"), "true");
  EXPECT_EQ(Global("material"), "DejaVuSans SDF Material");
  // The style 1000 raises a Lua error, which pcall catches; otherwise Run itself would fail.
  EXPECT_EQ(Global("ok"), "false");
}

}  // namespace
