// The example game's lobby drawn by `gorse run --screenshot` from the packed content: the picture
// matches its golden within a tolerance, and the pixels show what the screen is made of — the
// harbour backdrop blurred by the camera's blur feature, the outlines of the title plate (from the
// prefab) and of the play button (added by the lobby script), and the element icons in the reward
// line, from the content's images through the run-time atlas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/engine/Files.h"
#include "platform/engine/Texture.h"
#include "tests/boot/ExampleContent.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;

// After the first boot's language restart, once the lobby prefab is up.
constexpr int kShotFrame = 150;

std::shared_ptr<engine::Texture2D> LoadPng(const fs::path& p) {
  auto bytes = engine::ReadFileText(p);
  if (!bytes) return nullptr;
  return engine::Texture2D::FromPng(std::as_bytes(std::span(*bytes)));
}

int Distance(Color32 a, Color32 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The colours the content gives (the image colours of the prefab, the icons' own pixels).
constexpr Color32 kSky{115, 184, 242, 255}, kSun{255, 219, 82, 255}, kGold{255, 204, 64, 255}, kWhite{255, 255, 255, 255},
    kCoin{250, 196, 40, 255}, kGem{90, 220, 255, 255};

class GameLobbyShot : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<gorse::test::TempDir>();
    std::string error;
    fs::path run = gorse::test::BuildExample(dir->path(), {}, &error);
    ASSERT_FALSE(run.empty()) << error;
    fs::path shot = *dir / "lobby.png";
    std::string src = GORSE_SOURCE_DIR;
    auto r = gorse::test::RunProcess(
        GORSE_EXE, {"run", run.string(), "--fixed-step", "0.02", "--quit-after-seconds", "4", "--writable", (*dir / "w").string(),
                    "--device-profile", src + "/examples/game/app/device-ja.json", "--screenshot", shot.string(), "--at-frame",
                    std::to_string(kShotFrame)});
    output = r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    picture = LoadPng(shot);
  }
  static void TearDownTestSuite() {
    picture.reset();
    dir.reset();
  }
  void SetUp() override { ASSERT_NE(picture, nullptr) << output; }
  // Screen pixels, origin bottom-left (the canvas's own units at this screen size).
  static Color32 At(int x, int y) { return picture->GetPixel32(x, y); }

  // One run of the game for every check of its picture.
  inline static std::unique_ptr<gorse::test::TempDir> dir;
  inline static std::string output;
  inline static std::shared_ptr<engine::Texture2D> picture;
};

TEST_F(GameLobbyShot, MatchesItsGoldenPicture) {
  EXPECT_THAT(output, testing::HasSubstr("[game] lobby shown at frame"));
  EXPECT_THAT(output, testing::HasSubstr("screenshot of frame 150 written to"));
  auto want = LoadPng(fs::path(GORSE_SOURCE_DIR) / "tests/view/golden/game-lobby.png");
  ASSERT_TRUE(want);
  ASSERT_EQ(picture->width(), want->width());
  ASSERT_EQ(picture->height(), want->height());
  // Glyph edges may move by a shade between FreeType builds; shapes and colours may not.
  size_t off = 0;
  for (size_t i = 0; i < picture->pixels().size(); ++i) off += Distance(picture->pixels()[i], want->pixels()[i]) > 24;
  EXPECT_LT(off, picture->pixels().size() / 500) << off << " pixels differ";
}

TEST_F(GameLobbyShot, TheBackdropIsBlurredUnderTheSharpLobby) {
  // The sun: a 240-unit square at x 750..990, y 1670..1910 over the sky. Far from its edge the
  // colours are the content's own; across the edge they run into each other.
  EXPECT_LE(Distance(At(870, 1790), kSun), 2);
  EXPECT_LE(Distance(At(600, 1790), kSky), 2);
  for (int x : {746, 748, 752, 754}) {
    Color32 c = At(x, 1790);
    EXPECT_GT(Distance(c, kSky), 8) << "x " << x << ": unblurred this is pure sky or pure sun";
    EXPECT_GT(Distance(c, kSun), 8) << "x " << x;
  }
}

TEST_F(GameLobbyShot, TheTitlePlateAndThePlayButtonHaveTheirOutlines) {
  // The title plate: 760 x 170 at the centre plus (0, 560) -> x 160..920, y 1435..1605, with an
  // 8-unit gold border from the prefab.
  EXPECT_LE(Distance(At(156, 1520), kGold), 2);
  EXPECT_LE(Distance(At(540, 1609), kGold), 2);
  EXPECT_GT(Distance(At(140, 1520), kGold), 40) << "past the border: the blurred backdrop";
  // The play button: 440 x 150 at (0, -600) -> x 320..760, y 285..435; the script's 6-unit white
  // border.
  EXPECT_LE(Distance(At(317, 360), kWhite), 2);
  EXPECT_LE(Distance(At(540, 438), kWhite), 2);
  EXPECT_GT(Distance(At(310, 360), kWhite), 40);
}

TEST_F(GameLobbyShot, TheRewardLineShowsTheElementIcons) {
  // The reward plate: 700 x 130 at (0, 330) -> x 190..890, y 1225..1355.
  int coin = 0, gem = 0;
  for (int y = 1225; y < 1355; ++y)
    for (int x = 190; x < 890; ++x) {
      coin += Distance(At(x, y), kCoin) <= 6;
      gem += Distance(At(x, y), kGem) <= 6;
    }
  EXPECT_GT(coin, 200) << "the coin icon's face";
  EXPECT_GT(gem, 100) << "the gem icon's upper half";
}

}  // namespace
