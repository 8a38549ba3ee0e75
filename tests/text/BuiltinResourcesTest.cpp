/*
 * Checks how BuiltinResources finds texts and fonts, using a small resource tree built in a
 * temporary directory. The fixture writes files inside and beside the root, then points the static
 * root at it; TearDown clears that root, which would otherwise carry over into later tests. One
 * test covers lookups that succeed, the other refusals, each matched by a fragment of its error.
 */
#include "platform/engine/BuiltinResources.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

using engine::BuiltinResources;
namespace fs = std::filesystem;

class BuiltinResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "res" / "GameText");
    fs::create_directories(dir / "res" / "Fonts");
    // A directory named like a resource file: looking up "folder" must not take it for a text.
    fs::create_directories(dir / "res" / "folder.json");
    Write("res/GameText/en.json", "{\"a\":\"b\"}");
    Write("res/GameText/zh.txt", "{}");
    Write("res/GameText/zh.zz", "second");
    Write("res/plain", "no extension");
    Write("outside.json", "secret");
    fs::copy_file(GORSE_TEST_FONT_LATIN, dir / "res" / "Fonts" / "Latin.ttf");
    // The link lies inside the root but its target does not, so checking the path's spelling alone
    // would let "escape" through.
    fs::create_symlink(dir / "outside.json", dir / "res" / "escape.json");
    BuiltinResources::SetRoot(dir / "res");
  }
  void TearDown() override { BuiltinResources::SetRoot({}); }
  void Write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  gorse::test::TempDir dir;
};

TEST_F(BuiltinResourcesTest, ReadsByPathWithoutExtension) {
  EXPECT_EQ(BuiltinResources::LoadText("GameText/en"), "{\"a\":\"b\"}");
  EXPECT_EQ(BuiltinResources::LoadText("GameText/zh"), "{}");  // zh.txt sorts before zh.zz
  EXPECT_EQ(BuiltinResources::LoadText("plain"), "no extension");
  auto font = BuiltinResources::LoadFont("Fonts/Latin");
  ASSERT_TRUE(font);
  // The family name comes from the font's own data, not from the file name Latin.ttf.
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
}

TEST_F(BuiltinResourcesTest, RefusesWhatIsMissingOrOutside) {
  // "../res/../../outside" enters the root again and then climbs two levels, ending above the
  // temporary directory.
  struct Case {
    const char* path;
    const char* fragment;
  } cases[] = {
      {"GameText/fr", "not found"},
      {"Nope/en", "Nope"},
      {"../outside", "outside"},
      {"../res/../../outside", "outside"},
      {"escape", "outside"},
      {"folder", "not found"},
      {"", "not a resource path"},
      {"GameText/..", "not a resource path"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(BuiltinResources::LoadText(c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.path << ": " << error;
  }
  // With the root cleared, a path that loads in the other test fails with its own message.
  BuiltinResources::SetRoot({});
  std::string error;
  EXPECT_FALSE(BuiltinResources::LoadText("GameText/en", &error));
  EXPECT_NE(error.find("no built-in resources"), std::string::npos) << error;
}

}  // namespace
