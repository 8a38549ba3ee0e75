// Player preferences: types, persistence through the file, corrupt and truncated files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <limits>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/support/TempDir.h"

namespace {

using engine::PlayerPrefs;

// Runs the static preference store against a real file in a temporary directory and checks what
// survives saving, reloading, pausing, quitting and damage to the file. The store is shared by the
// whole process, so the constructor opens it on this test's file and the destructor closes it
// again. Reopen drops what is in memory and reads the file, so a value found afterwards came from
// disk. The parametrised suite at the end builds on the same fixture and uses AsideFiles to find
// the copy of a damaged file. Console output is off meanwhile, because several tests provoke
// errors on purpose.
class PlayerPrefsTest : public testing::Test {
 protected:
  PlayerPrefsTest() {
    engine::Log::SetConsoleOutput(false);
    PlayerPrefs::Open(file);
  }
  ~PlayerPrefsTest() override {
    PlayerPrefs::Close();
    engine::Log::SetConsoleOutput(true);
  }
  // Close does not save, so changes made since the last Save are lost here unless something else
  // wrote them.
  void Reopen() {
    PlayerPrefs::Close();
    PlayerPrefs::Open(file);
  }
  // Looks at the top level of the directory and matches on the name; the order of the result is
  // unspecified.
  std::vector<std::filesystem::path> AsideFiles() {
    std::vector<std::filesystem::path> out;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
    return out;
  }

  // Must stay above file, whose initialiser uses it: members are built in declaration order, and
  // both are ready before the constructor body opens the store.
  gorse::test::TempDir dir;
  std::filesystem::path file = dir / "PlayerPrefs.json";
};

TEST_F(PlayerPrefsTest, TypedValuesSurviveSaveAndReload) {
  PlayerPrefs::SetInt("MessageId", 2147483647);
  PlayerPrefs::SetInt("negative", -5);
  PlayerPrefs::SetFloat("volume", 0.1f);
  PlayerPrefs::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
  // JSON has no number for infinity, so this value cannot be stored as an ordinary numeric
  // literal.
  PlayerPrefs::SetFloat("inf", std::numeric_limits<float>::infinity());
  PlayerPrefs::SetString("LanguageKey", "EN_US");
  // Neither the key nor the value is valid UTF-8, so the bytes have to be encoded in some way to
  // fit in JSON text and come back unchanged.
  PlayerPrefs::SetString("bytes\xff", "not utf-8: \xff\xfe\x80");
  // The explicit length carries the string past the embedded nul, where a plain C string would
  // end.
  PlayerPrefs::SetString("odd", std::string("quote\" back\\ nl\n nul\0 ü", 23));
  ASSERT_TRUE(PlayerPrefs::Save());
  Reopen();
  EXPECT_EQ(PlayerPrefs::GetInt("MessageId"), 2147483647);
  EXPECT_EQ(PlayerPrefs::GetInt("negative"), -5);
  EXPECT_EQ(PlayerPrefs::GetFloat("volume"), 0.1f);
  EXPECT_EQ(PlayerPrefs::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  EXPECT_TRUE(std::isinf(PlayerPrefs::GetFloat("inf")));
  EXPECT_EQ(PlayerPrefs::GetString("LanguageKey"), "EN_US");
  EXPECT_EQ(PlayerPrefs::GetString("bytes\xff"), "not utf-8: \xff\xfe\x80");
  EXPECT_EQ(PlayerPrefs::GetString("odd"), std::string("quote\" back\\ nl\n nul\0 ü", 23));
}

TEST_F(PlayerPrefsTest, EveryFloatPatternRoundTripsExactly) {
  // Floats are stored as their shortest double text; reading back must give the same bits,
  // across magnitudes from denormals to the largest finite value.
  std::vector<float> values;
  // Walks the positive bit patterns from the smallest denormal up to, but not including, infinity
  // at 0x7f800000. The step gives about 28,700 values, doubled by the negated copies. Zero and NaN
  // are left out, so == below does mean equal bits.
  for (uint32_t bits = 1; bits < 0x7f800000u; bits += 0x00012345u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
    values.push_back(-f);
  }
  // The stepping stops 48,883 patterns short of the largest finite value, so it is added by hand.
  values.push_back(std::numeric_limits<float>::max());
  for (size_t i = 0; i < values.size(); ++i) PlayerPrefs::SetFloat("f" + std::to_string(i), values[i]);
  ASSERT_TRUE(PlayerPrefs::Save());
  Reopen();
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(PlayerPrefs::GetFloat("f" + std::to_string(i)), values[i]) << "entry " << i;
}

TEST_F(PlayerPrefsTest, WrongTypeReadsAsFallbackAndSetReplacesType) {
  PlayerPrefs::SetInt("k", 3);
  // The stored 3 is not converted to 3.0; a getter of another type behaves as if the key were
  // absent.
  EXPECT_EQ(PlayerPrefs::GetFloat("k", 9.5f), 9.5f);
  EXPECT_EQ(PlayerPrefs::GetString("k", "none"), "none");
  PlayerPrefs::SetString("k", "text");
  EXPECT_EQ(PlayerPrefs::GetInt("k", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetString("k"), "text");
  EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
}

TEST_F(PlayerPrefsTest, HasKeyDeleteKeyAndUnsavedChangesAreLost) {
  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::SetInt("b", 2);
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::DeleteKey("a");
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_TRUE(PlayerPrefs::HasKey("b"));
  PlayerPrefs::SetInt("c", 3);
  // Deleting "a" and adding "c" changed memory alone, so the reload brings "a" back and loses "c".
  Reopen();  // without Save
  EXPECT_TRUE(PlayerPrefs::HasKey("a"));
  EXPECT_FALSE(PlayerPrefs::HasKey("c"));
  PlayerPrefs::DeleteAll();
  ASSERT_TRUE(PlayerPrefs::Save());
  Reopen();
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
}

TEST_F(PlayerPrefsTest, QuitSavesAndDefaultPathIsUnderTheWritableDirectory) {
  // The fixture has opened its own file. Closing it leaves the engine to open the store at its
  // default path, under the directory set next.
  PlayerPrefs::Close();
  engine::Application::SetPersistentDataPath(dir.path());
  {
    // The inner scope ends the loop and then the engine before the file is examined.
    engine::Engine eng;
    engine::Loop loop(eng, {.fixedStepSeconds = 0.02});
    PlayerPrefs::SetString("SelectedServer", "test-2");
    // The quit is requested before Run, so the loop can return without a second thread. Nothing in
    // this test calls Save, so the file below comes from the quit.
    loop.RequestQuit();
    loop.Run();
  }
  EXPECT_EQ(PlayerPrefs::path(), dir / std::string(PlayerPrefs::kFileName));
  auto text = engine::ReadFileText(dir / std::string(PlayerPrefs::kFileName));
  ASSERT_TRUE(text);
  // Pins the layout on disk: a key maps to an object whose one member names the value's type.
  EXPECT_THAT(*text, testing::HasSubstr("\"SelectedServer\":{\"string\":\"test-2\"}"));
}

TEST_F(PlayerPrefsTest, PausingSavesThePreferences) {
  engine::Engine eng;
  engine::Loop loop(eng, {.fixedStepSeconds = 0.02});
  PlayerPrefs::SetInt("LanguageKey", 3);
  loop.InjectPause(true);
  loop.RunFrame();
  Reopen();  // as if the process had been killed while paused
  EXPECT_EQ(PlayerPrefs::GetInt("LanguageKey"), 3);
}

// The parameter is the whole content of the damaged file, except for the marker "<truncated>",
// which stands for the first half of a valid save.
class CorruptPrefsTest : public PlayerPrefsTest, public testing::WithParamInterface<std::string> {};

TEST_P(CorruptPrefsTest, IsReportedSetAsideAndReplacedByAnEmptyStore) {
  PlayerPrefs::SetInt("keep", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  std::string good = *engine::ReadFileText(file);
  std::string bad = GetParam() == "<truncated>" ? good.substr(0, good.size() / 2) : GetParam();
  ASSERT_TRUE(engine::WriteFileAtomic(file, bad));

  std::vector<std::string> errors;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) {
    // Other levels are ignored, so the count below is of errors alone.
    if (m.level == engine::LogLevel::Error) errors.emplace_back(m.text);
  });
  Reopen();
  EXPECT_FALSE(PlayerPrefs::HasKey("keep"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::HasSubstr(file.string()));
  auto aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(*engine::ReadFileText(aside[0]), bad);  // the evidence is kept, byte for byte
  // The store works and saves a fresh, valid file.
  PlayerPrefs::SetInt("fresh", 2);
  ASSERT_TRUE(PlayerPrefs::Save());
  Reopen();
  EXPECT_EQ(PlayerPrefs::GetInt("fresh"), 2);
  // Still one error: the second reopening read a valid file and had nothing to report.
  EXPECT_EQ(errors.size(), 1u);
}

// The cases go from unreadable text to well-formed JSON of the wrong shape: a top level that is
// not an object, a value that does not match its type name, two types for one key, and an integer
// above the 32-bit limit of 2147483647.
INSTANTIATE_TEST_SUITE_P(Files, CorruptPrefsTest,
                         testing::Values("<truncated>", "", "garbage\x01\x02", "[1,2,3]", "{\"prefs\":5}",
                                         "{\"prefs\":{\"k\":{\"int\":\"five\"}}}",
                                         "{\"prefs\":{\"k\":{\"int\":1,\"float\":2}}}",
                                         "{\"prefs\":{\"k\":{\"int\":99999999999}}}",
                                         "{\"prefs\":{}} trailing",
                                         // Deep nesting is refused by the parser, not a stack overflow.
                                         std::string(150000, '['),
                                         "{\"prefs\":{\"k\":" + std::string(100000, '{')));

TEST_F(PlayerPrefsTest, SaveFailureIsReportedAndMemoryKept) {
  PlayerPrefs::Open(dir / "missing-dir-is-a-file" / "PlayerPrefs.json");
  // A plain file now takes the name of the parent directory, so Save can neither create that
  // directory nor write inside it.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "missing-dir-is-a-file", std::string_view("x")));
  std::vector<std::string> errors;
  // Listens at every level from here on, so the save must log exactly one message to match.
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) { errors.emplace_back(m.text); });
  PlayerPrefs::SetInt("v", 1);
  EXPECT_FALSE(PlayerPrefs::Save());
  EXPECT_EQ(PlayerPrefs::GetInt("v"), 1);
  EXPECT_THAT(errors, testing::ElementsAre(testing::HasSubstr("could not be saved")));
}

}  // namespace
