// The presentation components of prefab files: each made with the properties content gives it,
// and each property of the wrong form failing that component with its name (the rest of the
// prefab still built) rather than being guessed at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "content/ContentAccess.h"
#include "platform/catalog/Prefab.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/ContentComponents.h"
#include "view/ElementText.h"
#include "view/GaussianBlur.h"
#include "view/UIOutline.h"

namespace {

using namespace engine;

// Builds objects from prefab JSON as content would. Registration runs before each test, so it is
// repeated within one process.
struct ContentComponentsTest : testing::Test {
  gorse::test::EngineHarness h;
  void SetUp() override { view::RegisterContentComponents(); }
  // Parses, then builds. A prefab that does not parse fails the test here and gives null, while a
  // component with a bad property is only logged and the object still comes back. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  SceneObject* Build(const std::string& json) {
    std::string error;
    auto spec = catalog::ParsePrefab(json, &error);
    EXPECT_TRUE(spec) << error;
    return spec ? catalog::BuildObject(h.engine(), *spec, nullptr, "test.prefab") : nullptr;
  }
};

// Follows nested settings all the way: from the JSON feature entry into the camera's pipeline,
// then into the feature's settings and the pass made from them.
TEST_F(ContentComponentsTest, ACameraCarriesItsBlurFeature) {
  SceneObject* o = Build(R"({"name":"Cam","tag":"MainCamera","components":[{"type":"Camera","orthographic":true,
      "rendererFeatures":[{"type":"GaussianBlur","blurPasses":2,"blurSpread":0.5,"downSample":4,"copyToFramebuffer":true,
                           "targetName":"_lobbyBlur"}]}]})");
  ASSERT_NE(o, nullptr);
  auto* camera = o->GetComponent<Camera>();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->orthographic);
  // The prefab's MainCamera tag is what makes this the main camera.
  EXPECT_EQ(Camera::main(), camera);
  ASSERT_NE(camera->renderPipeline, nullptr);
  ASSERT_EQ(camera->renderPipeline->features().size(), 1u);
  // The pipeline holds its features by base type, so the cast also proves that "GaussianBlur"
  // produced the right class.
  auto* blur = dynamic_cast<view::GaussianBlur*>(camera->renderPipeline->features()[0].get());
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->settings.blurPasses, 2);
  EXPECT_FLOAT_EQ(blur->settings.blurSpread, 0.5f);
  EXPECT_EQ(blur->settings.downSample, 4);
  EXPECT_TRUE(blur->settings.copyToFramebuffer);
  EXPECT_EQ(blur->settings.targetName, "_lobbyBlur");
  // The JSON names no blurMaterial, so a non-null one can only come from the default.
  ASSERT_NE(blur->settings.blurMaterial, nullptr) << "the built-in blur shader by default";
  EXPECT_EQ(blur->pass()->passes, 2) << "the pass was made from the settings";
  // Guards against a feature that gets built but logs an error on the way.
  EXPECT_TRUE(h.errors().empty());
}

// One prefab with two nested levels, so it also shows that children are built along with their own
// components. Numbers are chosen to differ from each other, so that swapped fields would show.
TEST_F(ContentComponentsTest, WidgetsTakeTheirRectanglesColoursAndTexts) {
  SceneObject* o = Build(R"({"name":"UI","ui":true,"components":[{"type":"Canvas","renderMode":"ScreenSpaceCamera","sortingOrder":3}],
    "children":[{"name":"Plate","ui":true,"components":[
        {"type":"RectTransform","anchorMin":[0,0],"anchorMax":[1,0.5],"pivot":[0,1],"anchoredPosition":[10,-20],"sizeDelta":[-40,30]},
        {"type":"Image","color":[1,0.5,0,0.25]},
        {"type":"UIOutline","OutlineColor":[1,1,0,1],"OutlineWidth":6}],
      "children":[{"name":"Label","ui":true,"components":[
        {"type":"TextMeshUI","text":"+50 <sprite name=coin>","fontSize":72,"alignment":"MiddleCenter","color":[0,0,1,1]},
        {"type":"ElementText","SpriteScale":1.5,"Right":4}]}]}]})");
  ASSERT_NE(o, nullptr);
  // Canvas and Image are the boot's own factories (next test): here they are unknown, skipped.
  SceneObject* plate = o->FindChild("Plate");
  ASSERT_NE(plate, nullptr);
  RectTransform* rt = plate->rectTransform();
  EXPECT_EQ(rt->anchorMax(), (Vector2{1, 0.5f}));
  EXPECT_EQ(rt->pivot(), (Vector2{0, 1}));
  EXPECT_EQ(rt->anchoredPosition(), (Vector2{10, -20}));
  // A negative size is legal here and kept as written, unlike the outline width, which is refused
  // below 0.
  EXPECT_EQ(rt->sizeDelta(), (Vector2{-40, 30}));
  auto* outline = plate->GetComponent<view::UIOutline>();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->OutlineWidth, 6);
  EXPECT_FLOAT_EQ(outline->OutlineColor.b, 0);
  // The path leads through the parent: Label is a child of Plate, not of the root.
  SceneObject* label = o->FindChild("Plate/Label");
  ASSERT_NE(label, nullptr);
  auto* text = label->GetComponent<TextMeshUI>();
  ASSERT_NE(text, nullptr);
  // The component keeps the text as given, with the sprite tag still in it.
  EXPECT_EQ(text->text(), "+50 <sprite name=coin>");
  EXPECT_FLOAT_EQ(text->fontSize(), 72);
  EXPECT_EQ(text->alignment(), TextAnchor::MiddleCenter);
  auto* element = label->GetComponent<view::ElementText>();
  ASSERT_NE(element, nullptr);
  EXPECT_FLOAT_EQ(element->SpriteScale, 1.5f);
  EXPECT_EQ(element->Right, 4);
  EXPECT_EQ(element->ElementConfigList, nullptr) << "no table given";
}

// Calls the readers directly on hand-made specs, without a prefab or a registered factory.
// Property values are held as text, so the number is "-3" and the colour is an array written out
// as a string.
TEST_F(ContentComponentsTest, TheBootWidgetsReadColourAndCanvasProperties) {
  catalog::ComponentSpec canvasSpec{"Canvas", {{"renderMode", "ScreenSpaceCamera"}, {"sortingOrder", "-3"}}};
  SceneObject* o = h.engine().CreateUIObject("c");
  auto* canvas = o->AddComponent<Canvas>();
  std::string error;
  ASSERT_TRUE(view::ReadCanvas(canvasSpec, *canvas, &error)) << error;
  EXPECT_EQ(canvas->renderMode, RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->sortingOrder, -3);
  // Starts as opaque white, so a reader that changed nothing would fail the checks on red and
  // alpha.
  Color c{1, 1, 1, 1};
  ASSERT_TRUE(view::ReadColour(catalog::ComponentSpec{"Image", {{"color", "[0.5, 0, 1, 0.75]"}}}, "color", c, &error));
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.a, 0.75f);
  // A missing property counts as success and leaves the caller's value alone, which lets callers
  // put their default in the variable beforehand.
  ASSERT_TRUE(view::ReadColour(catalog::ComponentSpec{"Image", {}}, "color", c, &error)) << "absent: unchanged";
  // Still the 0.5 of the read before, not a reset to white.
  EXPECT_FLOAT_EQ(c.r, 0.5f);
}

// Each row is one faulty component, placed alone in a small object, with the message that must
// then be in the log.
TEST_F(ContentComponentsTest, PropertiesOfTheWrongFormFailTheirComponentByName) {
  struct Case {
    const char* component;
    const char* message;
  };
  // Most numbers lie just outside their range, such as 17 passes against a limit of 16 or a
  // downSample of 0 against a minimum of 1. The width of 2.5 is within its range and fails only
  // for not being whole. The colour with three numbers shows that alpha may not be left out.
  const Case cases[] = {
      {R"({"type":"RectTransform","sizeDelta":[1]})", "RectTransform.sizeDelta must be an array of 2 numbers"},
      {R"({"type":"RectTransform","pivot":"left"})", "RectTransform.pivot must be an array of 2 numbers"},
      {R"({"type":"UIOutline","OutlineWidth":-2})", "UIOutline.OutlineWidth must be a number from 0 to 1024"},
      {R"({"type":"UIOutline","OutlineWidth":2.5})", "UIOutline.OutlineWidth must be a whole number"},
      {R"({"type":"UIOutline","OutlineColor":[1,1,1]})", "UIOutline.OutlineColor must be an array of 4 numbers"},
      {R"({"type":"TextMeshUI","fontSize":0})", "TextMeshUI.fontSize must be a number from 1 to 1000"},
      {R"({"type":"TextMeshUI","alignment":"Middle"})", "TextMeshUI.alignment: unknown \"Middle\""},
      {R"({"type":"Camera","rendererFeatures":{}})", "Camera.rendererFeatures must be an array"},
      {R"({"type":"Camera","rendererFeatures":[{"type":"Bloom"}]})", "unknown feature \"Bloom\""},
      {R"({"type":"Camera","rendererFeatures":[{"type":"GaussianBlur","blurPasses":17}]})", "blurPasses must be a number from 0 to 16"},
      {R"({"type":"Camera","rendererFeatures":[{"type":"GaussianBlur","downSample":0}]})", "downSample must be a number from 1 to 64"},
      {R"({"type":"Camera","rendererFeatures":[{"type":"GaussianBlur","blurMaterial":"Nope/Shader"}]})",
       "GaussianBlur.blurMaterial: no shader \"Nope/Shader\""},
      {R"({"type":"ElementText","ElementConfigList":"Assets/DataConfig/ElementUIConfig.asset"})", "no content to read"},
  };
  // Takes the content source away for the last row: its table path is well formed, and the failure
  // must come from having nothing to read it from. The setting is global, so it applies to every
  // row.
  ContentAccess::Set(nullptr);
  for (const Case& c : cases) {
    // Without clearing, a message logged by an earlier row could satisfy a later one.
    h.ClearLog();
    SceneObject* o = Build(std::string(R"({"name":"W","ui":true,"components":[)") + c.component + "]}");
    // The object must exist even though its only component failed, because a bad component does
    // not stop the prefab.
    ASSERT_NE(o, nullptr) << c.component;
    // On a miss the output lists the warnings that were logged, so a changed wording can be seen
    // at once.
    EXPECT_TRUE(h.Logged(c.message)) << c.component << "\n"
                                     << testing::PrintToString(h.texts(LogLevel::Warning));
  }
}

}  // namespace
