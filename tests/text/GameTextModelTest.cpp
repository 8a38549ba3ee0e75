/*
 * Drives GameTextModel through start-up, lookup, formatting, merging and downloaded tables on real
 * files in a temporary directory. The fixture installs content, registers the hand-off, creates
 * the models and runs until the hand-off arrives, so each test begins with the English table
 * loaded. Loading downloaded text is asynchronous, so tests run frames until a callback, text or
 * log entry appears. Failures are checked twice: by what the model returns and by what it logs.
 */
#include <gtest/gtest.h>

#include "boot/core/PathHelper.h"
#include "platform/engine/Files.h"
#include "tests/text/LocalizationTestSupport.h"

namespace {

using engine::LogLevel;
using text::FormatArg;

class GameTextModelTest : public text_test::LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    InstallContent();
    // Registered before the models exist, so it is in place whenever they finish starting.
    GameTextModel::SetStartupHandOff([this] { ++handOffs; });
    MakeModels();
    ASSERT_TRUE(RunUntil([&] { return handOffs > 0; }));
    texts = GameTextModel::Instance.get();
  }
  // Turns the asynchronous load into a plain result. The two extra frames after the callback would
  // expose a second call, and a callback that never comes is recorded as a failure and returned as
  // false.
  bool LoadCdn() {
    std::optional<bool> got;
    int calls = 0;
    texts->LoadCdnText([&](bool ok) {
      got = ok;
      ++calls;
    });
    EXPECT_TRUE(RunUntil([&] { return got.has_value(); }));
    harness.Frames(2);
    EXPECT_EQ(calls, 1);
    return got.value_or(false);
  }
  void WriteCdn(std::string_view text) {
    std::filesystem::create_directories(PathHelper::GetCdnPath() + "GameText");
    // The key already contains the GameText folder and is appended directly, so GetCdnPath() has
    // to end in a separator.
    ASSERT_TRUE(engine::WriteFileAtomic(PathHelper::GetCdnPath() + texts->GetCdnTextFileKey(), text));
  }
  int handOffs = 0;
  // Borrowed from GameTextModel::Instance; a test that rebuilds the models must fetch it again.
  GameTextModel* texts = nullptr;
};

TEST_F(GameTextModelTest, StartsAfterTheLanguageModelAndHandsOverOnce) {
  EXPECT_EQ(handOffs, 1);
  EXPECT_EQ(texts->GetText("hello"), "Hello");
  // Further frames give a repeated hand-off the chance to show.
  harness.Frames(5);
  EXPECT_EQ(handOffs, 1);
}

TEST_F(GameTextModelTest, KeysAreCaseInsensitiveAndTrimmedForLookups) {
  // A missing key comes back trimmed and in lower case: "\tMISSING\n" gives "missing".
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"btn_ok", "OK"}, {"BTN_OK", "OK"}, {" Btn_OK ", "OK"}, {"Foo_Bar ", "foo_bar"}, {"", ""}, {"\tMISSING\n", "missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(texts->GetText(c.key), c.want) << c.key;
  EXPECT_TRUE(texts->HasText("BTN_ok"));
  // HasText ignores case but does not trim, unlike GetText.
  EXPECT_FALSE(texts->HasText(" Btn_OK "));
  // Empty texts show their key.
  texts->LoadText(R"({"Empty":""})");
  EXPECT_EQ(texts->GetText("EMPTY"), "empty");
  EXPECT_TRUE(harness.errors().empty());
}

TEST_F(GameTextModelTest, FormattingAndMismatches) {
  EXPECT_EQ(texts->GetText("level"), "Level {0}");  // no arguments: braces untouched
  std::vector<FormatArg> seven{int64_t{7}};
  EXPECT_EQ(texts->GetText("level", seven), "Level 7");
  // Doubled braces stand for literal ones: "{{{0}}}" is an opening brace, argument 0 and a closing
  // brace, giving "{x}". N0 groups the digits, so 12345 becomes 12,345.
  texts->LoadText(R"({"braces":"{{{0}}} of {1:N0}","bad":"{2} left","open":"a {0"})");
  std::vector<FormatArg> two{std::string("x"), int64_t{12345}};
  EXPECT_EQ(texts->GetText("braces", two), "{x} of 12,345");
  harness.ClearLog();
  // One argument is passed, so index 2 does not exist; the next text has an unclosed brace. Each
  // returns its raw text and logs one warning, which is why the log was cleared first.
  EXPECT_EQ(texts->GetText("bad", seven), "{2} left");
  EXPECT_EQ(texts->GetText("open", seven), "a {0");
  auto warnings = harness.texts(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("\"bad\" does not match its 1 argument(s)"), std::string::npos) << warnings[0];
}

TEST_F(GameTextModelTest, MergeAddsAndReplacesNeverRemoves) {
  // Keys are matched without case while merging too, so "HELLO" replaces "hello" instead of adding
  // an entry.
  EXPECT_TRUE(texts->LoadText(R"({"HELLO":"Hi","New":"n"})"));
  EXPECT_EQ(texts->GetText("hello"), "Hi");
  EXPECT_EQ(texts->GetText("new"), "n");
  EXPECT_EQ(texts->GetText("btn_ok"), "OK");
  // No table at all counts as success, unlike a malformed one.
  EXPECT_TRUE(texts->LoadText(std::nullopt));
  size_t before = texts->count();
  // A bad table merges nothing, not even its first members.
  EXPECT_FALSE(texts->LoadText(R"({"hello":"changed","x":5})"));
  EXPECT_EQ(texts->GetText("hello"), "Hi");
  EXPECT_EQ(texts->count(), before);
  EXPECT_FALSE(harness.errors().empty());
  texts->Clear();
  EXPECT_EQ(texts->count(), 0u);
  texts->LoadLocalText();
  // "Hello" rather than the merged "Hi": the clear dropped the merge and the local table was read
  // again.
  EXPECT_EQ(texts->GetText("hello"), "Hello");
}

TEST_F(GameTextModelTest, DownloadedTables) {
  EXPECT_EQ(texts->GetCdnTextFileKey(), "GameText/en.json");
  // None downloaded yet.
  EXPECT_FALSE(LoadCdn());
  WriteCdn(R"({"hello":"Hello from the CDN","cdn_only":"c"})");
  EXPECT_TRUE(LoadCdn());
  EXPECT_EQ(texts->GetText("hello"), "Hello from the CDN");
  // The download is laid over the local table, so keys it lacks keep their local text.
  EXPECT_EQ(texts->GetText("btn_ok"), "OK");
  EXPECT_EQ(texts->GetText("cdn_only"), "c");
  // Corrupt downloads: logged, callback false, nothing merged.
  for (std::string_view bad : {std::string_view(R"({"hello":"half)"), std::string_view("\x00\x01garbage", 9),
                               std::string_view(R"({"hello":["x"]})"), std::string_view("")}) {
    // The cases are cut-off JSON, binary data, a value that is not a string, and an empty file.
    // The binary one needs its explicit length of 9 because it starts with a zero byte. Clearing
    // the log each round ties errors()[0] to the current file.
    harness.ClearLog();
    WriteCdn(bad);
    EXPECT_FALSE(LoadCdn());
    EXPECT_EQ(texts->GetText("hello"), "Hello from the CDN");
    ASSERT_FALSE(harness.errors().empty());
    EXPECT_NE(harness.errors()[0].find("GameText/en.json"), std::string::npos) << harness.errors()[0];
  }
  // A callback that raises is logged; the model goes on.
  WriteCdn(R"({"a":"b"})");
  texts->LoadCdnText([](bool) { throw std::runtime_error("script broke"); });
  EXPECT_TRUE(RunUntil([&] { return Logged(LogLevel::Error, "script broke"); }));
  // The table was merged even though the callback threw.
  EXPECT_EQ(texts->GetText("a"), "b");
  // Without a callback the table still merges.
  WriteCdn(R"({"quiet":"q"})");
  texts->LoadCdnText(nullptr);
  EXPECT_TRUE(RunUntil([&] { return texts->HasText("quiet"); }));
}

TEST_F(GameTextModelTest, TestModeShowsKeys) {
  engine::PlayerPrefs::SetInt(GameTextModel::TEST_SHOW_TEXT_KEY, 1);
  EXPECT_EQ(texts->GetText(" Btn_OK "), "OK");  // outside test mode the preference is ignored
  ProjectConfig::IS_TEST_MODE = true;
  // Showing keys needs both the preference and test mode, and returns the key exactly as passed,
  // neither trimmed nor lower-cased.
  EXPECT_EQ(texts->GetText(" Btn_OK "), " Btn_OK ");
  engine::PlayerPrefs::SetInt(GameTextModel::TEST_SHOW_TEXT_KEY, 0);
  EXPECT_EQ(texts->GetText(" Btn_OK "), "OK");
  // A static flag, so leaving it set would change lookups in later tests.
  ProjectConfig::IS_TEST_MODE = false;
}

TEST_F(GameTextModelTest, MissingLocalTablesAreLogged) {
  // Prepares two kinds of failure: Korean has no table, and the Chinese one is cut-off JSON.
  std::filesystem::remove(dir / "resources" / "GameText" / "ko.json");
  WriteResource("GameText/zh_cn.json", "{\"broken\":");
  harness.ClearLog();
  LocalizationModel::Instance->ChangeLanguage(Language::KO);
  EXPECT_TRUE(Logged(LogLevel::Error, "local text table missing"));
  // The English texts are gone too: changing the language empties the table even when the new one
  // cannot be loaded.
  EXPECT_EQ(texts->count(), 0u);
  EXPECT_EQ(texts->GetText("btn_ok"), "btn_ok");
  LocalizationModel::Instance->ChangeLanguage(Language::ZH_CN);
  EXPECT_TRUE(Logged(LogLevel::Error, "GameText/zh_cn"));
}

TEST_F(GameTextModelTest, WithoutAHandOffTheStartIsLogged) {
  // SetUp has already started models with a hand-off, so they are destroyed and made again without
  // one.
  DestroyModels();
  GameTextModel::SetStartupHandOff(nullptr);
  harness.ClearLog();
  MakeModels();
  ASSERT_TRUE(WaitLoaded());
  harness.Frames(3);
  EXPECT_TRUE(Logged(LogLevel::Error, "no start-up hand-off"));
}

}  // namespace
