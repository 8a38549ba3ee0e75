// Copies of the presentation components: a reference into the copied hierarchy names the copy's
// own piece, one outside it stays, and the copy goes on working once the original is destroyed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/Text.h"
#include "tests/support/engine/EngineHarness.h"
#include "tests/support/engine/TestFonts.h"
#include "text/LocalizationComponent.h"
#include "view/ArtText.h"
#include "view/ButtonSizeFitter.h"
#include "view/ElementEffectPlayer.h"
#include "view/ElementInUI.h"
#include "view/ElementText.h"
#include "view/MoSlotButton.h"
#include "view/ObjectDestroyer.h"
#include "view/ScreenFitter.h"
#include "view/TextBestFitter.h"
#include "view/WarpText.h"

namespace {

using namespace engine;

// The pieces one case works on: the template root with two children, and a canvas object
// outside the template that some references name.
struct Pieces {
  SceneObject* root;
  SceneObject* a;  // first child
  SceneObject* b;  // second child
  SceneObject* outside;
};

// Holds one engine, one font and one canvas for all the rows of the table below. Templates, copies
// and outside objects are all created under this canvas, so they share a parent but no hierarchy
// of their own.
struct CopiedReferencesTest : testing::Test {
  void SetUp() override {
    font = gorse::test::LatinMeshFont();
    // A fatal failure in SetUp keeps the test body from running, so Label never has to deal with a
    // null font.
    ASSERT_TRUE(font);
    canvas = h.engine().CreateUIObject("canvas");
    canvas->AddComponent<Canvas>();
    canvas->rectTransform()->SetSizeDelta({1080, 1920});
  }
  // Turns a UI object into a text with a fixed 400 x 80 box. The object needs a rectTransform, so
  // it must come from CreateUIObject, and the returned component belongs to it.
  TextMeshUI* Label(SceneObject* o, const char* text) {
    o->rectTransform()->SetSize({400, 80});
    auto* t = o->AddComponent<TextMeshUI>();
    t->SetFont(font);
    t->SetFontSize(30);
    t->SetText(text);
    return t;
  }
  gorse::test::EngineHarness h;
  std::shared_ptr<TextMeshFont> font;
  SceneObject* canvas = nullptr;
};

// Each row runs through the same steps: build a template, copy it, compare the references, wake
// the copy, compare again, destroy the template, then use the copy. A new component that holds
// references needs only a new row here, as long as it fits on a root with children a and b.
TEST_F(CopiedReferencesTest, EachKindNamesItsCopysPiecesAndKeepsOutsideOnes) {
  // build sees the template alone, check sees both hierarchies and runs twice, so it must not
  // change anything. use runs last and may be empty when a component has nothing to call.
  struct Case {
    const char* kind;
    // Adds the component under test to p.root, pointing it at pieces.
    std::function<void(Pieces& p)> build;
    // copy: the pieces of the copy (outside the same); o: the original's.
    std::function<void(const Pieces& copy, const Pieces& o)> check;
    // Uses the copy once the original is gone.
    std::function<void(const Pieces& copy)> use;
  };
  // Rows that need Label capture the fixture. The others capture nothing and work on the pieces
  // they are handed.
  const Case cases[] = {
      {"ElementInUI",
       [](Pieces& p) { p.root->AddComponent<view::ElementInUI>()->SetContent(p.a->AddComponent<Image>()); },
       [](const Pieces& c, const Pieces&) {
         // The expected image is looked up on the copy's own child. A reference still naming the
         // template's image would be a different pointer and fail here.
         EXPECT_EQ(c.root->GetComponent<view::ElementInUI>()->content(), c.a->GetComponent<Image>());
       },
       [](const Pieces& c) {
         auto* e = c.root->GetComponent<view::ElementInUI>();
         // ASSERT in a lambda leaves the lambda alone, not the test. That is enough to keep the
         // two lines below from using a null content, and the loop still cleans up afterwards.
         ASSERT_NE(e->content(), nullptr);
         e->content()->color = {1, 0, 0, 1};
         e->UpdateShow();
       }},
      {"ElementInUI on an image outside",
       [](Pieces& p) { p.root->AddComponent<view::ElementInUI>()->SetContent(p.outside->AddComponent<Image>()); },
       [](const Pieces& c, const Pieces&) {
         // The outside object is not below the root, so Instantiate makes no second one. Both
         // Pieces hold the same pointer for it, and the copied reference must still lead there.
         EXPECT_EQ(c.root->GetComponent<view::ElementInUI>()->content(), c.outside->GetComponent<Image>());
       },
       nullptr},
      {"ArtText",
       [this](Pieces& p) {
         auto* art = p.root->AddComponent<view::ArtText>();
         // Four references spread over two children: the shadow pair on a, the content pair on b.
         // Each is compared separately in the check, so a swap between the children would be
         // noticed as well.
         art->m_shadowText = Label(p.a, "old");
         art->m_contentText = Label(p.b, "old");
         art->m_shadowWarpText = p.a->AddComponent<view::WarpText>();
         art->m_contentWarpText = p.b->AddComponent<view::WarpText>();
       },
       [](const Pieces& c, const Pieces&) {
         auto* art = c.root->GetComponent<view::ArtText>();
         EXPECT_EQ(art->m_shadowText.get(), c.a->GetComponent<TextMeshUI>());
         EXPECT_EQ(art->m_contentText.get(), c.b->GetComponent<TextMeshUI>());
         EXPECT_EQ(art->m_shadowWarpText.get(), c.a->GetComponent<view::WarpText>());
         EXPECT_EQ(art->m_contentWarpText.get(), c.b->GetComponent<view::WarpText>());
       },
       [](const Pieces& c) {
         // Both children were built with "old". Finding "copy" in the two of them shows that the
         // text travelled through the copy's references, at a time when the template's labels are
         // already destroyed.
         c.root->GetComponent<view::ArtText>()->SetText("copy");
         EXPECT_EQ(c.a->GetComponent<TextMeshUI>()->text(), "copy");
         EXPECT_EQ(c.b->GetComponent<TextMeshUI>()->text(), "copy");
       }},
      {"WarpText and ElementText on a child's text",
       [this](Pieces& p) {
         TextMeshUI* t = Label(p.a, "warp");
         // Both components sit on the root while the text is on child a, so the reference has to
         // be handed over explicitly and cannot be replaced by a lookup on the component's own
         // object.
         p.root->AddComponent<view::WarpText>()->SetTextComponent(t);
         p.root->AddComponent<view::ElementText>()->SetText(t);
       },
       [](const Pieces& c, const Pieces&) {
         EXPECT_EQ(c.root->GetComponent<view::WarpText>()->m_tmpTextComponent(), c.a->GetComponent<TextMeshUI>());
         EXPECT_EQ(c.root->GetComponent<view::ElementText>()->mText(), c.a->GetComponent<TextMeshUI>());
       },
       [](const Pieces& c) { c.root->GetComponent<view::WarpText>()->UpdateShow(); }},
      {"ButtonSizeFitter",
       [](Pieces& p) {
         auto* f = p.root->AddComponent<view::ButtonSizeFitter>();
         // A reference to the root itself counts as one into the hierarchy: it must become the
         // copy's root, not stay with the template.
         f->rectTransform = p.root->rectTransform();
         f->contentRectTransform = p.a->rectTransform();
       },
       [](const Pieces& c, const Pieces&) {
         auto* f = c.root->GetComponent<view::ButtonSizeFitter>();
         EXPECT_EQ(f->rectTransform.get(), c.root->rectTransform());
         EXPECT_EQ(f->contentRectTransform.get(), c.a->rectTransform());
       },
       nullptr},
      {"TextBestFitter",
       [this](Pieces& p) {
         Label(p.a, "fit");
         auto* f = p.root->AddComponent<view::TextBestFitter>();
         f->rectTransform = p.root->rectTransform();
         f->textRectTransform = p.a->rectTransform();
       },
       [](const Pieces& c, const Pieces&) {
         auto* f = c.root->GetComponent<view::TextBestFitter>();
         EXPECT_EQ(f->rectTransform.get(), c.root->rectTransform());
         EXPECT_EQ(f->textRectTransform.get(), c.a->rectTransform());
       },
       [](const Pieces& c) { c.root->GetComponent<view::TextBestFitter>()->Fit(); }},
      {"MoSlotButton",
       [](Pieces& p) {
         auto* s = p.root->AddComponent<view::MoSlotButton>();
         s->icon = p.a->AddComponent<Image>();
         s->m_iconTransform = p.a->rectTransform();
       },
       [](const Pieces& c, const Pieces&) {
         auto* s = c.root->GetComponent<view::MoSlotButton>();
         EXPECT_EQ(s->icon.get(), c.a->GetComponent<Image>());
         EXPECT_EQ(s->m_iconTransform.get(), c.a->rectTransform());
       },
       [](const Pieces& c) {
         c.root->GetComponent<view::MoSlotButton>()->SetAngle(90);
         // An angle of 90 is applied as -90 about z, which reads back as 270 in the 0..360 range.
         // The tolerance covers the rounding of turning a rotation into Euler angles and back.
         EXPECT_NEAR(c.a->rectTransform()->localEulerAngles().z, 270, 1e-3);
       }},
      {"ObjectDestroyer",
       [](Pieces& p) { p.root->AddComponent<view::ObjectDestroyer>()->obj = p.b; },
       [](const Pieces& c, const Pieces& o) {
         EXPECT_EQ(c.root->GetComponent<view::ObjectDestroyer>()->obj.get(), c.b);
         // Makes the comparison above meaningful: if both names stood for one object, it would
         // pass without any remapping.
         EXPECT_NE(c.b, o.b);
       },
       [](const Pieces& c) {
         c.root->GetComponent<view::ObjectDestroyer>()->DestroyObject();
         // Destruction is deferred, so c.b may still be read here, before the next frame runs.
         EXPECT_TRUE(c.b->IsPendingDestroy());
       }},
      {"ElementEffectPlayer",
       [](Pieces& p) {
         auto* e = p.root->AddComponent<view::ElementEffectPlayer>();
         p.b->SetActive(false);  // a template inside the hierarchy
         // One list mixes an inside and an outside object, so the choice between remapping and
         // keeping must be made per entry, with the order unchanged.
         e->Effects = {p.b, p.outside};
         e->EffectParents = {p.a->transform()};
       },
       [](const Pieces& c, const Pieces&) {
         auto* e = c.root->GetComponent<view::ElementEffectPlayer>();
         ASSERT_EQ(e->Effects.size(), 2u);
         EXPECT_EQ(e->Effects[0].get(), c.b);
         EXPECT_EQ(e->Effects[1].get(), c.outside);
         EXPECT_EQ(e->EffectParents[0].get(), c.a->transform());
       },
       [](const Pieces& c) {
         SceneObject* played = c.root->GetComponent<view::ElementEffectPlayer>()->PlayEffect(0);
         ASSERT_NE(played, nullptr);
         // Index 0 picks the first effect and the first place, so the played object must hang
         // below the copy's a.
         EXPECT_EQ(played->parent(), c.a);
       }},
      {"ScreenFitter",
       [](Pieces& p) {
         auto* f = p.root->AddComponent<view::ScreenFitter>();
         f->mainCamera = p.outside->AddComponent<Camera>();
         // The references sit in a vector inside an optional. Copying has to reach through both
         // layers to remap the first entry and keep the second.
         f->canvasScaler = std::vector<Ref<CanvasScaler>>{p.a->AddComponent<CanvasScaler>(), p.outside->AddComponent<CanvasScaler>()};
       },
       [](const Pieces& c, const Pieces&) {
         auto* f = c.root->GetComponent<view::ScreenFitter>();
         EXPECT_EQ(f->mainCamera.get(), c.outside->GetComponent<Camera>());
         ASSERT_TRUE(f->canvasScaler.has_value());
         ASSERT_EQ(f->canvasScaler->size(), 2u);
         EXPECT_EQ((*f->canvasScaler)[0].get(), c.a->GetComponent<CanvasScaler>());
         EXPECT_EQ((*f->canvasScaler)[1].get(), c.outside->GetComponent<CanvasScaler>());
       },
       nullptr},
      {"LocalizationComponent",
       [](Pieces& p) { p.root->AddComponent<LocalizationComponent>()->m_text = p.a->AddComponent<Text>(); },
       [](const Pieces& c, const Pieces&) {
         EXPECT_EQ(c.root->GetComponent<LocalizationComponent>()->m_text.get(), c.a->GetComponent<Text>());
       },
       nullptr},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since all rows share the same check lines further
    // down.
    SCOPED_TRACE(c.kind);
    // The template is built inactive, as content ships it, so nothing wakes before it is copied.
    Pieces o{h.engine().CreateUIObject("template", canvas), nullptr, nullptr, h.engine().CreateUIObject("outside", canvas)};
    o.root->SetActive(false);
    o.root->rectTransform()->SetSize({300, 300});
    o.a = h.engine().CreateUIObject("a", o.root);
    o.b = h.engine().CreateUIObject("b", o.root);
    c.build(o);
    SceneObject* copyRoot = h.engine().Instantiate(*o.root, canvas);
    // The pieces of the copy are found by position, a first and b second, which relies on children
    // keeping their order. A different count ends the whole test, as GetChild below would have
    // nothing to return.
    ASSERT_EQ(copyRoot->childCount(), 2u);
    Pieces copy{copyRoot, copyRoot->GetChild(0), copyRoot->GetChild(1), o.outside};
    ASSERT_NE(copy.a, o.a);
    c.check(copy, o);
    // The copy starts inactive like its template. Waking lets its components run their start-up
    // code, which could look up or overwrite references, hence the second check.
    copy.root->SetActive(true);
    h.Frames(1);
    c.check(copy, o);  // waking did not undo it
    // Destroy takes effect with the following frame. The outside object must outlive this step,
    // because copies may still refer to it.
    h.engine().Destroy(o.root);
    h.Frames(1);
    if (c.use) c.use(copy);
    // Gives the copy two more frames of ordinary updates without its template, so a leftover
    // reference would also be met outside the explicit use call.
    h.Frames(2);
    // Rows share one engine, so the copy and the outside object are removed before the next row
    // creates its own.
    h.engine().Destroy(copy.root);
    h.engine().Destroy(o.outside);
    h.Frames(1);
  }
}

}  // namespace
