// The run-time icon atlas: one row, 2 pixels apart and above the bottom edge, exact pixels,
// the sprite set's glyphs, characters and records; copies clamped to their source; unreadable,
// size-less and zero-scale icons; rows wider than a texture may be.
#include <gtest/gtest.h>

#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/ElementAtlas.h"
#include "view/ElementConfigs.h"
#include "view/ElementText.h"

namespace {

using engine::Color32;
using engine::Rect;
using view::ElementSpriteMap;
using view::TMPSpriteRect;

// A texture whose every pixel says where it is: (tag, x, y, 255).
std::shared_ptr<engine::Texture2D> Tagged(int w, int h, uint8_t tag) {
  // The coordinates are stored in 8 bits, so positions are unique up to 256 pixels a side; the
  // textures made here are far smaller. Different tags tell the icons apart once they share an
  // atlas.
  auto t = engine::Texture2D::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, {tag, uint8_t(x), uint8_t(y), 255});
  t->Apply();
  return t;
}

// Makes a sprite whose display size equals its source rectangle. The pivot comes in as a fraction
// and is stored in pixels: 0.25 of a 5.5 wide rectangle becomes 1.375. The texture may be null,
// which one test uses on purpose.
std::shared_ptr<engine::Sprite> Icon(const char* name, std::shared_ptr<engine::Texture2D> t, Rect r, engine::Vector2 pivot = {0.5f, 0.5f}) {
  auto s = std::make_shared<engine::Sprite>();
  s->name = name;
  s->texture = std::move(t);
  s->rect = r;
  s->width = r.width;
  s->height = r.height;
  s->pivot = {pivot.x * r.width, pivot.y * r.height};
  return s;
}

// Keys each sprite by its name with an empty rectangle, which the builder fills in later. The
// sprites themselves must not be null, as their names are read here, and of two with one name the
// first stays.
ElementSpriteMap Map(std::initializer_list<std::shared_ptr<engine::Sprite>> sprites) {
  ElementSpriteMap m;
  for (auto& s : sprites) m.emplace(s->name, TMPSpriteRect{{}, s->name, s});
  return m;
}

// The harness also collects the log, which the tests search for the builder's messages.
class ElementAtlasTest : public ::testing::Test {
 protected:
  gorse::test::EngineHarness h;
};

// The row starts at x = 2 and adds 2 after each icon. a takes columns 2..7, b starts at 8 + 2 = 10
// and ends at 19, c starts at 22 and ends at 28, so the width is 29.
TEST_F(ElementAtlasTest, IconsSitInOneRowTwoPixelsApartWithExactPixels) {
  // Map order is by name: a, b, c. a's 5.5 wide rectangle takes 6 columns.
  auto m = Map({Icon("b", Tagged(10, 8, 2), {0, 0, 10, 8}), Icon("a", Tagged(20, 20, 1), {3, 4, 5.5f, 12}, {0.25f, 0}),
                Icon("c", Tagged(7, 3, 3), {0, 0, 7, 3})});
  view::ElementAtlasOptions options;
  auto set = view::BuildElementSpriteSet(m, options);
  ASSERT_TRUE(set);
  // The builder writes the atlas rectangles back into the caller's map, with fractional sizes
  // already rounded up.
  EXPECT_EQ(m["a"].rect, (Rect{2, 2, 6, 12}));
  EXPECT_EQ(m["b"].rect, (Rect{10, 2, 10, 8}));
  EXPECT_EQ(m["c"].rect, (Rect{22, 2, 7, 3}));
  const engine::Texture2D& atlas = *set->spriteSheet;
  ASSERT_EQ(atlas.width(), 29);  // ends right after the last icon
  ASSERT_EQ(atlas.height(), 14);  // the tallest icon and the gap below it
  auto at = [&](int x, int y) { return atlas.pixels()[size_t(y) * 29 + size_t(x)]; };
  // a's source rectangle begins at (3, 4), so atlas pixel (2, 2) must show source pixel (3, 4),
  // and so on without any filtering or shift.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(at(2 + x, 2 + y), (Color32{1, uint8_t(3 + x), uint8_t(4 + y), 255})) << x << "," << y;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(at(10 + x, 2 + y), (Color32{2, uint8_t(x), uint8_t(y), 255}));
  EXPECT_EQ(at(22, 2), (Color32{3, 0, 0, 255}));
  EXPECT_EQ(at(28, 4), (Color32{3, 6, 2, 255}));
  const Color32 clear{0, 0, 0, 0};
  for (int x = 0; x < 29; ++x) EXPECT_EQ(at(x, 0), clear) << "bottom gap " << x;
  for (int y = 0; y < 14; ++y) {
    EXPECT_EQ(at(0, y), clear);
    EXPECT_EQ(at(9, y), clear);   // between a and b
    EXPECT_EQ(at(21, y), clear);  // between b and c
  }
  // b is 8 high and fills rows 2..9, so row 12 lies above it though still inside the atlas.
  EXPECT_EQ(at(15, 12), clear);  // above the shorter b

  // The sprite set: glyph i at its rect, characters by name with scales relative to the tallest.
  ASSERT_EQ(set->glyphTable.size(), 3u);
  ASSERT_EQ(set->characterTable.size(), 3u);
  EXPECT_EQ(set->characterTable[1].name, "b");
  EXPECT_EQ(set->CharacterIndexByName("c"), 2);
  // Glyph, character and map entry must agree on one position: index 1 is b in all three, with the
  // same rectangle.
  EXPECT_EQ(set->GlyphByIndex(1)->glyphRect, (Rect{10, 2, 10, 8}));
  EXPECT_FLOAT_EQ(set->characterTable[0].scale, 1);
  EXPECT_FLOAT_EQ(set->characterTable[1].scale, 8.f / 12.f);
  EXPECT_FLOAT_EQ(set->characterTable[2].scale, 3.f / 12.f);
  const auto& g = set->glyphTable[0].metrics;
  EXPECT_EQ(g.width, 6);
  EXPECT_EQ(g.height, 12);
  EXPECT_EQ(g.horizontalBearingX, 0);
  EXPECT_EQ(g.horizontalBearingY, 12);
  EXPECT_EQ(g.horizontalAdvance, 6);
  // The pivot fraction 0.25 is applied to the rounded width of 6, giving -1.5, not to the source
  // width of 5.5.
  EXPECT_FLOAT_EQ(set->spriteInfoList[0].pivot.x, -0.25f * 6);
  EXPECT_FLOAT_EQ(set->spriteInfoList[0].pivot.y, 12);
  ASSERT_TRUE(set->material);
  // The material has to use the very sheet the glyph rectangles refer to, hence the comparison by
  // pointer.
  EXPECT_EQ(set->material->mainTexture().get(), set->spriteSheet.get());
  ASSERT_TRUE(set->material->shader());
  EXPECT_EQ(set->material->shader()->name(), "TextMeshPro/Sprite");
}

TEST_F(ElementAtlasTest, TableScalesOffsetsAndMarginsShapeTheMetrics) {
  auto table = view::ElementUIConfigList::Parse(R"({"Configs":[{"name":"a","scale":1.2,"offset":[3,-4]},{"name":"b","scale":0.35}]})", nullptr);
  ASSERT_TRUE(table);
  auto m = Map({Icon("a", Tagged(10, 10, 1), {0, 0, 10, 10}), Icon("b", Tagged(10, 10, 2), {0, 0, 10, 10})});
  // After the table come the extra horizontal bearing 1, the extra advance 2, the extra vertical
  // bearing 3 and the sprite scale 2. The options are filled by position, so a reordered struct
  // would change what this test feeds in.
  view::ElementAtlasOptions options{&*table, 1, 2, 3, 2.0f};
  auto set = view::BuildElementSpriteSet(m, options);
  ASSERT_TRUE(set);
  // Factors 10/12 x min(1.2, 0.7) and 10/12 x 0.35: b is half of a, times the sprite scale 2.
  EXPECT_FLOAT_EQ(set->characterTable[0].scale, 2);
  EXPECT_FLOAT_EQ(set->characterTable[1].scale, 1);
  const auto& a = set->glyphTable[0].metrics;
  EXPECT_FLOAT_EQ(a.horizontalBearingX, 3 + 1);
  // The table offset -4, the glyph height 10 and the extra 3 add up to 9.
  EXPECT_FLOAT_EQ(a.horizontalBearingY, -4 + 10 + 3);
  EXPECT_FLOAT_EQ(a.horizontalAdvance, 10 + 2);
  EXPECT_FLOAT_EQ(set->glyphTable[1].metrics.horizontalBearingX, 1);  // no table offset
}

TEST_F(ElementAtlasTest, ACopyPastTheSourceEdgeIsClampedToIt) {
  // 5.5 wide from x = 6 of a 10 wide texture: 6 columns rounded up, only 4 exist.
  auto m = Map({Icon("edge", Tagged(10, 4, 9), {6, 1, 5.5f, 3.5f})});
  auto set = view::BuildElementSpriteSet(m, {});
  ASSERT_TRUE(set);
  // The cell keeps its full rounded size of 6 x 4 even though the source can fill just 4 x 3 of
  // it. The rest stays transparent, so the layout does not depend on the clamping.
  EXPECT_EQ(m["edge"].rect, (Rect{2, 2, 6, 4}));
  const auto& atlas = *set->spriteSheet;
  auto at = [&](int x, int y) { return atlas.pixels()[size_t(y) * size_t(atlas.width()) + size_t(x)]; };
  EXPECT_EQ(at(2, 2), (Color32{9, 6, 1, 255}));
  // The last pixel that exists: atlas (5, 4) is 3 right and 2 up from the cell's corner, which is
  // source (9, 3).
  EXPECT_EQ(at(5, 4), (Color32{9, 9, 3, 255}));
  EXPECT_EQ(at(6, 2), (Color32{0, 0, 0, 0}));  // past the source's right edge
  EXPECT_EQ(at(2, 5), (Color32{0, 0, 0, 0}));  // past its top
}

TEST_F(ElementAtlasTest, UnreadableSizeLessAndZeroScaleIconsAreHandled) {
  // Four kinds in one map: a texture that may not be read, no texture, a height of 0, and a normal
  // icon that must come through unharmed by the others.
  auto locked = Tagged(4, 4, 5);
  locked->isReadable = false;
  auto noTexture = Icon("ghost", nullptr, {0, 0, 4, 4});
  auto m = Map({Icon("locked", locked, {0, 0, 4, 4}), noTexture, Icon("flat", Tagged(4, 4, 6), {0, 0, 4, 0}),
                Icon("ok", Tagged(4, 4, 7), {0, 0, 4, 4})});
  auto set = view::BuildElementSpriteSet(m, {});
  ASSERT_TRUE(set);
  EXPECT_TRUE(h.Logged("set sprite texture of locked readable!!"));
  EXPECT_TRUE(h.Logged("set sprite texture of ghost readable!!"));
  EXPECT_TRUE(h.Logged("ElementText: sprite \"flat\""));
  // ghost, locked, ok keep their places (empty for the first two); flat is left out.
  EXPECT_EQ(set->spriteSheet->width(), 3 * 6);
  EXPECT_EQ(set->characterTable.size(), 3u);
  EXPECT_EQ(set->CharacterIndexByName("flat"), -1);
  EXPECT_EQ(set->spriteSheet->pixels()[2 * 18 + 2].a, 0);           // ghost's place: empty
  // Each place is 4 pixels plus a gap of 2, so the third icon starts at x = 2 + 2 * 6 = 14. The
  // index uses the row width of 18.
  EXPECT_EQ(set->spriteSheet->pixels()[2 * 18 + 14], (Color32{7, 0, 0, 255}));  // ok

  // A table scale of 0 leaves an icon no display size: it is skipped, nothing divides by it.
  auto table = view::ElementUIConfigList::Parse(R"({"Configs":[{"name":"ok","scale":0}]})", nullptr);
  auto only = Map({Icon("ok", Tagged(4, 4, 7), {0, 0, 4, 4})});
  view::ElementAtlasOptions options;
  options.configs = &*table;
  auto none = view::BuildElementSpriteSet(only, options);
  ASSERT_TRUE(none);
  // Here the result is a set without entries, whereas a map with no loaded sprite gives null.
  // Callers have to cope with both.
  EXPECT_TRUE(none->characterTable.empty());
  EXPECT_TRUE(none->glyphTable.empty());
}

TEST_F(ElementAtlasTest, NothingToPlaceOrARowPastTheCapsGivesNoSet) {
  ElementSpriteMap empty;
  EXPECT_EQ(view::BuildElementSpriteSet(empty, {}), nullptr);
  ElementSpriteMap unloaded;
  unloaded.emplace("x", TMPSpriteRect{{}, "x", nullptr});
  EXPECT_EQ(view::BuildElementSpriteSet(unloaded, {}), nullptr);

  // The caps are global to the process. They are saved, lowered for this one call and put back
  // before the checks, so later tests see the usual limit.
  engine::TextureCaps saved = engine::DefaultTextureCaps();
  engine::DefaultTextureCaps().maxDimension = 64;
  ElementSpriteMap many;
  auto t = Tagged(10, 10, 1);
  for (int i = 0; i < 100; ++i) {
    std::string name = "icon" + std::to_string(i);
    // The map key makes the entries distinct, while all of them share one small texture. A hundred
    // icons of 10 plus a gap of 2 need about 1200 columns, far beyond the cap of 64.
    many.emplace(name, TMPSpriteRect{{}, name, Icon("x", t, {0, 0, 10, 10})});
  }
  auto set = view::BuildElementSpriteSet(many, {});
  engine::DefaultTextureCaps() = saved;
  EXPECT_EQ(set, nullptr);
  EXPECT_TRUE(h.Logged("more than a texture may be"));
}

// Repeats are reported in text order, not merged. A quote may stay open, an empty name still
// counts, a hyphen or a lacking ">" makes the tag no match, and in a nested tag the inner one is
// found.
TEST(ElementTagsTest, TagsWithAndWithoutQuotesAreFound) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"no tags here", {}},
      {"<sprite name=fire> and <sprite name=\"water\">", {"fire", "water"}},
      {"<sprite name=fire><sprite name=fire>", {"fire", "fire"}},
      {"<sprite name=\"half>", {"half"}},
      {"<sprite name=fi-re> <sprite name=ok_1>", {"ok_1"}},
      {"<sprite name=>", {""}},
      {"<sprite=3> <sprite name=x", {}},
      {"<sprite name=<sprite name=a>>", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(view::FindElementTags(c.text), c.names) << c.text;
}

}  // namespace

namespace {

// A table is either accepted as a whole or refused: one bad entry gives no list at all, along with
// a reason. An absent or empty Configs is accepted.
TEST(ElementConfigsTest, TablesAreReadWholeOrRefusedWithAReason) {
  struct Case {
    const char* json;
    bool ok;
    // A fragment expected somewhere in the error text, so the full wording may change around it.
    // Accepted rows do not use it.
    const char* why;
  } cases[] = {
      {R"({"Configs":[{"name":"a","scale":2,"offset":[1,-1]},{"name":"b"}]})", true, ""},
      {R"({})", true, ""},
      {R"({"Configs":[]})", true, ""},
      {"", false, "element display table"},
      {"[1,2]", false, "not a JSON object"},
      {R"({"Configs":{}})", false, "Configs must be an array"},
      {R"({"Configs":[3]})", false, "an entry is not an object"},
      {R"({"Configs":[{"name":7}]})", false, "name must be a text"},
      {R"({"Configs":[{"name":"a","scale":1e300}]})", false, "finite number"},
      {R"({"Configs":[{"name":"a","offset":[1]}]})", false, "two finite numbers"},
      {R"({"Configs":[{"name":"a","offset":[1,"x"]}]})", false, "two finite numbers"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto list = view::ElementUIConfigList::Parse(c.json, &error);
    EXPECT_EQ(bool(list), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.json << " -> " << error;
    }
  }
  auto list = view::ElementUIConfigList::Parse(cases[0].json, nullptr);
  // The second entry of the first row names just "b", so its scale falls back to 1.
  EXPECT_EQ(list->Configs[1].scale, 1);  // defaults for what an entry leaves out
  EXPECT_EQ(list->Configs[0].offset, (engine::Vector2{1, -1}));

  std::string error;
  EXPECT_FALSE(view::ElementNameMapConfigList::Parse(R"({"Configs":[{"elementName":1}]})", &error));
  EXPECT_NE(error.find("must be texts"), std::string::npos);
  auto map = view::ElementNameMapConfigList::Parse(
      R"({"Configs":[{"elementName":"a","resourceName":"x"},{"elementName":"a","resourceName":"y"}]})", nullptr);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->GetResourceName("a"), "x");  // the first entry answers
  std::string many = R"({"Configs":[)";
  // Builds 100001 empty entries, one above the limit of 100000, with a comma before all but the
  // first.
  for (int i = 0; i < 100001; ++i) many += i ? ",{}" : "{}";
  many += "]}";
  EXPECT_FALSE(view::ElementNameMapConfigList::Parse(many, &error));
  // The string is reused from the call above, so searching for the count also shows that this
  // refusal wrote its own reason.
  EXPECT_NE(error.find("more than 100000"), std::string::npos);
}

}  // namespace
