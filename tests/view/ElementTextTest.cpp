// Element icons through the real content system: a text's tags load their icons in one merged
// request, become an atlas and the text's sprite set, show in screenshots, follow text changes
// and the name map; failures keep the previous set. ElementInUI sizes icons from the display
// table and sends a missing one to the full download; the effect player places by index.
#include <gtest/gtest.h>

#include "boot/core/ErrorReport.h"
#include "boot/core/FirebaseManager.h"
#include "content/AddressableManager.h"
#include "content/DataResource.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/Png.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/Tweens.h"
#include "platform/engine/ui/Graphics.h"
#include "tests/content/ContentTestSupport.h"
#include "view/ElementEffectPlayer.h"
#include "view/ElementInUI.h"
#include "view/ElementText.h"

namespace {

using content_test::Guid;
using engine::Color32;

// Replaces the crash reporting backend with one that appends each log line to a vector. The vector
// is the fixture's and is not owned here, so it has to outlive this object.
struct Breadcrumbs : Tandem::FirebaseManager {
  std::vector<std::string>* lines;
  explicit Breadcrumbs(std::vector<std::string>* l) : lines(l) {}
  void CrashlyticsLog(const std::string& message) override { lines->push_back(message); }
};

// A picture of a single colour: any pixel of it found in an atlas or a screenshot tells which icon
// it came from.
std::string SolidPng(int w, int h, Color32 c) {
  std::vector<Color32> px(size_t(w) * size_t(h), c);
  return engine::EncodePng(w, h, px, true);
}

// Runs element texts against real content. SetUp writes icons and tables into a content build,
// installs it and publishes the image list that turns an icon's name into its asset. Text then
// makes a label with the component under test, and Built waits for its icons.
class ElementTextTest : public content_test::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    // The factory captures the fixture, so TearDown must remove it before the fixture is gone.
    Tandem::FirebaseManager::SetFactory([this] { return std::make_unique<Breadcrumbs>(&crumbs); });
    catalog::ContentWriter w;
    int n = 1;
    // Registers an icon on both sides, as an asset in the bundle and as an entry in the image
    // list, under one guid. An icon known to just one side cannot be loaded by name, which is what
    // "lost" below is for.
    auto icon = [&](const std::string& name, int size, Color32 c) {
      std::string key = "Assets/Art/Elements/" + name + ".png";
      // The counter hands out 1 to 3 for the icons. The tables use 90 to 92, so the two ranges do
      // not meet.
      std::string guid = Guid(n++);
      w.AddAsset({key, guid, catalog::AssetType::Sprite, "icons.bundle", {"Default"}}, SolidPng(size, size, c));
      images->resConfigList.push_back(std::make_shared<ResConfig>(ResConfig{name, key, AssetReference{guid}}));
    };
    // The three sizes differ, so the expected atlas widths also show which icons went in.
    icon("fire", 16, {255, 0, 0, 255});
    icon("water", 8, {0, 0, 255, 255});
    icon("icon_leaf", 12, {0, 255, 0, 255});
    // The tables as content data assets, one of them broken.
    w.AddAsset({"Assets/DataConfig/ElementUIConfig.asset", Guid(90), catalog::AssetType::Data, "config.bundle", {"Default"}},
               R"({"Configs":[{"name":"fire","scale":0.5,"offset":[1,2]}]})");
    w.AddAsset({"Assets/DataConfig/ElementNameMap.asset", Guid(91), catalog::AssetType::Data, "config.bundle", {"Default"}},
               R"({"Configs":[{"elementName":"leaf","resourceName":"icon_leaf"}]})");
    w.AddAsset({"Assets/DataConfig/Broken.asset", Guid(92), catalog::AssetType::Data, "config.bundle", {"Default"}},
               R"({"Configs":[{"name":"fire","scale":"big"}]})");
    // Listed, but its picture is not in the content.
    images->resConfigList.push_back(std::make_shared<ResConfig>(ResConfig{"lost", "Assets/Art/Elements/lost.png", {}}));
    // Everything has to be added to the writer before this call, which turns it into the installed
    // content.
    Install(w);
    // ElementText looks the image list up in this process-wide map, so the entry must be there
    // before the first text is built, and TearDown empties the map again.
    DataResource::ConfigMap["ImageFileConfig"] = images;

    // Uses a font file of the system. Where it is not installed the assertion below fails in SetUp
    // and no test body runs.
    font->font = engine::Font::Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font->font);
    harness.engine().SetScreenSize({640, 240});
    canvas = harness.engine().CreateUIObject("canvas");
    canvas->AddComponent<engine::Canvas>();
  }
  // Undoes the process-wide state first, then lets the base class take down content and engine.
  // The download flag is reset here because the test of the lost picture sets it.
  void TearDown() override {
    DataResource::ConfigMap.clear();
    Tandem::FirebaseManager::SetFactory(nullptr);
    AddressableManager::bNeedAllRes = false;
    ContentTest::TearDown();
  }
  // The component is added last, when its text is already complete. Its first build does not start
  // inside this call, so a test can still set the name map on the returned component and have it
  // used.
  view::ElementText* Text(const std::string& text) {
    engine::SceneObject* o = harness.engine().CreateUIObject("label", canvas);
    o->rectTransform()->SetSize({600, 200});
    // Remembers the most recent label, so after a second call the member no longer refers to the
    // first text.
    label = o->AddComponent<engine::TextMeshUI>();
    label->SetFont(font);
    label->SetFontSize(32);
    label->color = {1, 1, 1, 1};
    label->SetText(text);
    return o->AddComponent<view::ElementText>();
  }
  // The count is a total over the component's life, so a test passes the number it expects so far.
  // A text without tags starts a build but does not add to it. Waiting for the loader's counter as
  // well makes sure no request is still open when results are checked.
  bool Built(view::ElementText* t, int count) {
    return RunUntil([&] { return t->buildsFinished() >= count && AddressableLoader::assetLoadingCounter() == 0; });
  }

  std::vector<std::string> crumbs;
  std::shared_ptr<ResConfigList> images = std::make_shared<ResConfigList>();
  std::shared_ptr<engine::TextMeshFont> font = std::make_shared<engine::TextMeshFont>();
  engine::SceneObject* canvas = nullptr;
  engine::TextMeshUI* label = nullptr;
};

TEST_F(ElementTextTest, TheIconsATextNamesBecomeItsInlineSprites) {
  auto* t = Text("Hit <sprite name=fire> then <sprite name=\"water\"> and <sprite name=fire>!");
  ASSERT_TRUE(Built(t, 1));
  EXPECT_EQ(t->mSprites().size(), 2u);  // the repeated fire loads once and takes one place
  // The atlas holds the pixels: the loads' content references are given back.
  EXPECT_EQ(system->RefCount("Assets/Art/Elements/fire.png"), 0);
  EXPECT_EQ(system->RefCount("Assets/Art/Elements/water.png"), 0);
  // One pair of messages for two different icons shows that they were requested together, not one
  // by one.
  EXPECT_EQ(crumbs, (std::vector<std::string>{"loading sprites in ElementText", "loaded sprites in ElementText:Succeeded"}));
  const auto& set = label->spriteAtlas();
  ASSERT_TRUE(set);
  // The sum is 28, with fire at x = 2 and water at x = 20. The pixel checks below use these
  // positions in row 2.
  EXPECT_EQ(set->spriteSheet->width(), 2 + 16 + 2 + 8);
  EXPECT_EQ(set->spriteSheet->height(), 18);
  EXPECT_EQ(set->spriteSheet->pixels()[2 * 28 + 2], (Color32{255, 0, 0, 255}));
  EXPECT_EQ(set->spriteSheet->pixels()[2 * 28 + 20], (Color32{0, 0, 255, 255}));
  int sprites = 0;
  for (const auto& c : label->characters())
    if (c.spriteIndex >= 0) ++sprites;
  // Every tag yields a character of its own, so the repeated fire counts again here although it
  // has just one place in the atlas.
  EXPECT_EQ(sprites, 3);

  // The screenshot shows the icons in line: red and blue pixels inside the text's box.
  engine::ScreenRenderer renderer;
  renderer.clearColor = {0, 0, 0, 255};
  auto shot = renderer.Render(harness.engine());
  ASSERT_TRUE(shot);
  int red = 0, blue = 0;
  // The limits leave room for blended edges but exclude the white letters, whose channels are all
  // high. Pixels are counted because the exact position depends on the font's metrics.
  for (Color32 p : shot->pixels()) {
    if (p.r > 200 && p.g < 60 && p.b < 60) ++red;
    if (p.b > 200 && p.r < 60 && p.g < 60) ++blue;
  }
  EXPECT_GT(red, 2 * 100);  // two fire icons of about ascender height
  EXPECT_GT(blue, 50);
}

// Follows one label through a series of changes. Started and finished builds are compared
// separately, because a text without tags counts as started while it requests nothing.
TEST_F(ElementTextTest, ChangedTextsRebuildAndTextsWithoutTagsLoadNothing) {
  auto* t = Text("plain text");
  harness.Frames(3);
  EXPECT_EQ(t->buildsStarted(), 1);
  EXPECT_EQ(label->spriteAtlas(), nullptr);
  EXPECT_TRUE(crumbs.empty());
  label->SetText("now <sprite name=water>");
  ASSERT_TRUE(Built(t, 1));
  EXPECT_EQ(label->spriteAtlas()->characterTable.size(), 1u);
  auto first = label->spriteAtlas();
  label->SetText("no icons any more");  // keeps the set it has, loads nothing
  harness.Frames(2);
  EXPECT_EQ(label->spriteAtlas(), first);
  // The component still takes note of the new text, even though the sprite set stays as it was.
  EXPECT_EQ(t->mString(), "no icons any more");
  t->sceneObject()->SetActive(false);  // not listening while disabled
  label->SetText("<sprite name=fire>");
  t->sceneObject()->SetActive(true);
  harness.Frames(2);
  // The three are the plain text, the water text and the one without icons. The change made while
  // disabled was not heard, and enabling the object again does not catch up on it.
  EXPECT_EQ(t->buildsStarted(), 3);
  // Asks for the build by hand, which picks up the fire text missed while disabled. It is the
  // second one to finish, after water.
  t->ShowElement();
  ASSERT_TRUE(Built(t, 2));
  EXPECT_EQ(label->spriteAtlas()->characterTable[0].name, "fire");

  // A copy listens to its own text; destroyed texts leave no listener behind.
  const size_t listeners = engine::TextMeshText::TextChanged().size();
  engine::SceneObject* copy = harness.engine().Instantiate(*t->sceneObject(), canvas);
  auto* ct = copy->GetComponent<view::ElementText>();
  ASSERT_TRUE(ct);
  // The copy has to register itself. Without that its own text changes would go unnoticed, or be
  // left to the original.
  EXPECT_EQ(engine::TextMeshText::TextChanged().size(), listeners + 1);
  copy->GetComponent<engine::TextMeshUI>()->SetText("copy <sprite name=water>");
  ASSERT_TRUE(Built(ct, 1));
  EXPECT_EQ(copy->GetComponent<engine::TextMeshUI>()->spriteAtlas()->characterTable[0].name, "water");
  harness.engine().Destroy(copy);
  harness.engine().Destroy(t->sceneObject());
  harness.Frames(1);
  // The copy's entry and the original's are both gone: one less than the starting size, which had
  // counted the original. From here on t and label must not be used.
  EXPECT_EQ(engine::TextMeshText::TextChanged().size(), listeners - 1);
}

TEST_F(ElementTextTest, TheNameMapRenamesTheElementEverywhereInTheText) {
  auto* t = Text("leaf: <sprite name=leaf> (a leaf)");
  auto map = std::make_shared<view::ElementNameMapConfigList>();
  map->Configs.push_back({"leaf", "icon_leaf"});
  // Set before the first frame, so the very first build already renames.
  t->ElementNameMapConfigList = map;
  ASSERT_TRUE(Built(t, 1));
  // The replacement works on the whole text, not just inside tags: the plain word "leaf" is
  // changed in two places besides the tag.
  EXPECT_EQ(label->text(), "icon_leaf: <sprite name=icon_leaf> (a icon_leaf)");
  EXPECT_EQ(t->buildsStarted(), 1);  // its own replacement is not a change to react to
  EXPECT_EQ(label->spriteAtlas()->characterTable[0].name, "icon_leaf");
}

TEST_F(ElementTextTest, FailedLoadsAndUnknownNamesKeepThePreviousSet) {
  auto* t = Text("<sprite name=fire>");
  ASSERT_TRUE(Built(t, 1));
  // Holding the pointer lets the checks below compare identity, so a rebuilt set with equal
  // content would not pass for the old one.
  auto kept = label->spriteAtlas();
  crumbs.clear();
  // fire could be loaded, lost cannot. As both travel in one request, a single failure keeps the
  // whole new set from being applied.
  label->SetText("<sprite name=fire><sprite name=lost>");
  // Waits for the start and end messages rather than a finished build, since the outcome expected
  // here is a failed one.
  ASSERT_TRUE(RunUntil([&] { return crumbs.size() == 2 && AddressableLoader::assetLoadingCounter() == 0; }));
  EXPECT_EQ(crumbs[1], "loaded sprites in ElementText:Failed");
  EXPECT_EQ(label->spriteAtlas(), kept);
  // Names with no image entry are left out (warned); with none left nothing is loaded.
  crumbs.clear();
  label->SetText("<sprite name=nothing_like_it>");
  // Gives a wrongly started load the time to leave its messages before their absence is checked.
  harness.Frames(2);
  EXPECT_TRUE(crumbs.empty());
  EXPECT_TRUE(harness.Logged("no config for: nothing_like_it"));
  EXPECT_EQ(label->spriteAtlas(), kept);
  // Without an image list at all.
  DataResource::ConfigMap.clear();
  label->SetText("<sprite name=fire> again");
  // Checked without running a frame: an enabled component reacts to the text change within
  // SetText.
  EXPECT_TRUE(harness.Logged("no ImageFileConfig list"));
}

TEST_F(ElementTextTest, AShutdownWithLoadsInFlightLeavesNothingBehind) {
  auto* t = Text("<sprite name=fire><sprite name=water>");
  harness.Frames(1);  // started: the loads are queued, none has answered
  EXPECT_EQ(t->buildsStarted(), 1);
  // Confirms that the build is really pending when the test ends; had it finished already, the
  // shutdown would have nothing to interrupt.
  EXPECT_EQ(t->buildsFinished(), 0);
  // The fixture now drops the content system and the engine; the leak checker of the sanitizer
  // build sees whether a pending build kept itself alive.
}

TEST_F(ElementTextTest, AHugeTextWithManyTagsStaysBounded) {
  std::string text;
  // Ten thousand tags: fire 5000 times, and 5000 names that differ and have no image entry. This
  // strains both the merging of repeats and the handling of unknown names.
  for (int i = 0; i < 5000; ++i) text += "<sprite name=fire><sprite name=e" + std::to_string(i) + ">";
  auto* t = Text(text);
  auto map = std::make_shared<view::ElementNameMapConfigList>();
  // Replacing 5000 times "fire" by 4000 letters would give about 20 million characters. The rename
  // is refused as a whole, so the tag keeps its name and the icon is still found.
  map->Configs.push_back({"fire", std::string(4000, 'f')});  // would grow the text past its cap
  t->ElementNameMapConfigList = map;
  ASSERT_TRUE(Built(t, 1));
  EXPECT_TRUE(harness.Logged("would make the text longer than"));
  EXPECT_EQ(t->mSprites().size(), 1u);  // only fire has an image entry
}

TEST_F(ElementTextTest, TheTablesLoadAsContentDataAssets) {
  std::shared_ptr<view::ElementUIConfigList> table;
  std::shared_ptr<view::ElementNameMapConfigList> map, broken;
  int answers = 0;
  AddressableLoader::LoadAsset<view::ElementUIConfigList>("Assets/DataConfig/ElementUIConfig.asset", nullptr,
                                                          [&](auto t) { table = t, ++answers; });
  AddressableLoader::LoadAsset<view::ElementNameMapConfigList>("Assets/DataConfig/ElementNameMap.asset", nullptr,
                                                               [&](auto m) { map = m, ++answers; });
  AddressableLoader::LoadAsset<view::ElementUIConfigList>("Assets/DataConfig/Broken.asset", nullptr, [&](auto) { ++answers; });
  // All three requests answer, the one with the broken table too. Waiting for the count also keeps
  // the locals captured by reference alive until the last callback has run.
  ASSERT_TRUE(RunUntil([&] { return answers == 3; }));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetConfigByName("fire")->offset, (engine::Vector2{1, 2}));
  // An unlisted element gives null and a log line, whereas the name map below returns an unknown
  // name unchanged.
  EXPECT_EQ(table->GetConfigByName("water"), nullptr);
  EXPECT_TRUE(harness.Logged("piece config in ui not find:water"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->GetResourceName("leaf"), "icon_leaf");
  EXPECT_EQ(map->GetResourceName("stone"), "stone");
  EXPECT_TRUE(harness.Logged("the scale of \"fire\" must be a finite number"));
}

// Reuses the content of the text tests for icons shown in a slot. The slot is the box that
// determines the size, and its child carries the image that gets placed and scaled.
class ElementInUITest : public ElementTextTest {
 protected:
  view::ElementInUI* Icon(engine::Vector2 box) {
    engine::SceneObject* o = harness.engine().CreateUIObject("slot", canvas);
    o->rectTransform()->SetSize(box);
    engine::SceneObject* img = harness.engine().CreateUIObject("content", o);
    auto* icon = o->AddComponent<view::ElementInUI>();
    icon->SetContent(img->AddComponent<engine::Image>());
    // The component gets its tables directly, so the tests do not depend on loading them as
    // assets.
    icon->ImageConfigList = images;
    icon->ElementConfigList = std::make_shared<view::ElementUIConfigList>(*view::ElementUIConfigList::Parse(
        R"({"Configs":[{"name":"fire","scale":1.2,"offset":[10,-20]},{"name":"water","scale":0.5,"offset":[4,6]}]})", nullptr));
    return icon;
  }
};

// Worked out, fire held at 0.7 sits at (10.5, -21) with a size of 16.8, and with all scales
// counted at (15, -30) with 28.8. Water sits at (6, 9) with a size of 6. The offset shrinks with
// the 0.7 limit alone: neither fire's 1.2 nor water's 0.5 is applied to it.
TEST_F(ElementInUITest, IconsArePlacedAndScaledFromTheDisplayTable) {
  struct Case {
    const char* name;
    bool all;
    engine::Vector2 pos, size;
  } cases[] = {
      // 200 x 150 box: a = 1.5. fire's 1.2 is held at 0.7 with its offset, unless all scales count.
      {"fire", false, {10 * 1.5f * 0.7f, -20 * 1.5f * 0.7f}, {16 * 0.7f * 1.5f, 16 * 0.7f * 1.5f}},
      {"fire", true, {10 * 1.5f, -20 * 1.5f}, {16 * 1.2f * 1.5f, 16 * 1.2f * 1.5f}},
      {"water", false, {4 * 1.5f, 6 * 1.5f}, {8 * 0.5f * 1.5f, 8 * 0.5f * 1.5f}},
  };
  for (const Case& c : cases) {
    auto* icon = Icon({200, 150});
    icon->UseConfigScaleAll = c.all;
    int called = 0;
    icon->Init(c.name, true, [&] { ++called; });
    // Init returns before the picture has loaded, and until then the content is fully transparent,
    // so the slot shows no blank white box.
    EXPECT_EQ(icon->content()->color.a, 0);
    ASSERT_TRUE(RunUntil([&] { return called == 1; })) << c.name;
    harness.Frames(6);  // the 0.1 s fade to opaque white
    // The rectangle belongs to the content child, not to the slot, whose size stays the input of
    // the calculation.
    engine::RectTransform* rt = icon->content()->sceneObject()->rectTransform();
    EXPECT_NEAR(rt->anchoredPosition().x, c.pos.x, 1e-4) << c.name;
    EXPECT_NEAR(rt->anchoredPosition().y, c.pos.y, 1e-4) << c.name;
    EXPECT_NEAR(rt->rect().width, c.size.x, 1e-4) << c.name;
    EXPECT_NEAR(rt->rect().height, c.size.y, 1e-4) << c.name;
    EXPECT_EQ(icon->content()->color, (engine::Color{1, 1, 1, 1}));
    ASSERT_TRUE(icon->m_config());
    EXPECT_EQ(icon->m_config()->name, c.name);
  }
}

TEST_F(ElementInUITest, MissingEntriesAndPicturesAreReported) {
  auto* icon = Icon({100, 100});
  auto map = std::make_shared<view::ElementNameMapConfigList>();
  map->Configs.push_back({"leafy", "icon_leaf_pr"});  // found without its "_pr"
  icon->ElementNameMapConfigList = map;
  int called = 0;
  icon->Init("leafy", false, [&] { ++called; });
  ASSERT_TRUE(RunUntil([&] { return called == 1; }));
  EXPECT_TRUE(icon->content()->sprite);
  // The display table is searched under the mapped name with its suffix, so the picture appears
  // although no display entry matches.
  EXPECT_TRUE(harness.Logged("piece config in ui not find:icon_leaf_pr"));

  icon->Init("unknown", false, [&] { ++called; });
  EXPECT_TRUE(harness.Logged("no config for unknown"));
  harness.Frames(3);
  EXPECT_EQ(called, 1);  // no entry: no callback

  // Static, so the opener below can reach it without a capture. It keeps its content between
  // repeated runs in one process, hence the clear.
  static std::vector<std::string> opened;
  opened.clear();
  ErrorReport::SetRestartWindowOpener([](std::string_view key) { opened.emplace_back(key); });
  icon->Init("lost", false, [&] { ++called; });
  // The callback also comes after a failed load, unlike the case above with no entry, so the total
  // rises to 2.
  ASSERT_TRUE(RunUntil([&] { return called == 2; }));
  // The opener is global. It is removed before the checks, so no later test writes into this list.
  ErrorReport::SetRestartWindowOpener(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"force_download_desc"});
  EXPECT_TRUE(AddressableManager::bNeedAllRes);
  EXPECT_TRUE(harness.Logged("ElementInUI assetReference of lost load failed!"));

  // The component went before its icon came: no callback, nothing touched.
  auto* gone = Icon({100, 100});
  gone->Init("fire", false, [&] { ++called; });
  harness.engine().Destroy(gone->sceneObject());
  // Carries out the destruction at once instead of waiting for the frame, so the component is
  // certainly gone before the load can answer.
  harness.engine().FlushDestroyed();
  harness.Frames(5);
  EXPECT_EQ(called, 2);
}

// The number combines two indices: the hundreds choose the place and the rest the effect. 203 is
// therefore effect 3 under place 2.
TEST_F(ElementInUITest, EffectsPlayByIndexUnderTheirPlace) {
  auto* player = canvas->AddComponent<view::ElementEffectPlayer>();
  for (int i = 0; i < 4; ++i) {
    engine::SceneObject* fx = harness.engine().CreateObject("fx" + std::to_string(i));
    // The system does not start by itself, so finding it playing later shows that PlayEffect
    // started it.
    fx->AddComponent<engine::ParticleSystem>()->playOnAwake = false;
    // An odd position and scale on the template make it visible that the played copy is reset to
    // its parent's origin and to scale 1.
    fx->transform()->SetLocalPosition({5, 5, 5});
    fx->transform()->SetLocalScale({3, 3, 3});
    player->Effects.push_back(fx);
  }
  // Three places for four effects, so a mix-up of the two limits would show.
  for (int i = 0; i < 3; ++i) player->EffectParents.push_back(harness.engine().CreateObject("place" + std::to_string(i))->transform());
  engine::SceneObject* played = player->PlayEffect(203);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->name(), "fx3(Clone)");
  EXPECT_EQ(played->transform()->parent(), player->EffectParents[2].get());
  EXPECT_EQ(played->transform()->localPosition(), (engine::Vector3{0, 0, 0}));
  EXPECT_EQ(played->transform()->localScale(), (engine::Vector3{1, 1, 1}));
  EXPECT_TRUE(played->GetComponent<engine::ParticleSystem>()->isPlaying());
  // Out-of-range numbers give null instead of wrapping. 4 and 99 ask for effects beyond the last,
  // 304 also for a fourth place, and the extreme values check that negative and huge input is
  // refused as well.
  for (int bad : {-1, -203, 4, 304, 99, INT32_MIN, INT32_MAX}) EXPECT_EQ(player->PlayEffect(bad), nullptr) << bad;
}

}  // namespace
