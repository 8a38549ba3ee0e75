// Instantiate over every component kind a game copies as part of a row, a pop-up or a cell:
// each copy takes its settings and state, points references into the copied tree at the copy's
// own pieces and keeps the ones outside, leaves the original as it was, starts without the
// original's runtime-made objects and listeners, and goes on working once the original is gone.
// Kinds that must stay single are left out, with the warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/ForceRestartWindow.h"
#include "boot/core/Singleton.h"
#include "lua/AssetRefContainer.h"
#include "lua/LuaComponent.h"
#include "lua/LuaEventTrigger.h"
#include "lua/LuaManager.h"
#include "lua/ReferenceContainer.h"
#include "lua/UIEventInvoker.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/Input.h"
#include "platform/engine/Material.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Renderer.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Texture.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/Selectables.h"
#include "platform/engine/ui/Text.h"
#include "sdk/SDKManager.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/BezierMove2D.h"
#include "view/CameraDrag.h"
#include "view/EaseSlider.h"
#include "view/RoleTexture.h"

namespace {

using namespace engine;

// One tree: root with two children, and an object outside root that references may name.
struct Tree {
  SceneObject* root;
  // `a` must be the first child and `b` the second, because the copy's tree is filled in by child
  // index.
  SceneObject* a;
  SceneObject* b;
  // Original and copy share this object, so a reference to it must come through the copy
  // unchanged.
  SceneObject* outside;
};

// What a case's lambdas share: the harness and what the original's listeners saw.
struct Ctx {
  gorse::test::EngineHarness& h;
  Engine& e;
  int originalFired = 0;  // calls of the original's listeners while it lives beside its copy
  // Off while the original is being built and again just before it is destroyed, so only calls
  // made while both trees live are counted.
  bool counting = false;
  bool ranAFrame = false;  // the copy has run a frame since it was made
  // The base face: the main texture of `asset`, and the picture RoleTexture falls back to without
  // layers.
  std::shared_ptr<Texture2D> face;
  std::shared_ptr<Material> asset;
  void Fired() {
    if (counting) ++originalFired;
  }
};

bool HasChildNamed(const SceneObject* o, const std::string& name) {
  for (size_t i = 0; i < o->childCount(); ++i)
    if (o->GetChild(i)->name() == name) return true;
  return false;
}

// One colour throughout, so looking at pixels()[0] is enough to tell which texture a composite was
// made from.
std::shared_ptr<Texture2D> Solid(Color32 c) {
  auto t = Texture2D::Create(4, 4);
  t->Fill(c);
  t->Apply();
  return t;
}

// `copied` runs twice, straight after Instantiate and again a frame later, so its checks must hold
// at both moments and must not change either tree. `works` runs when the original is gone and may
// be null.
struct Case {
  const char* kind;
  // Copied while inactive (a script-bound kind that needs the scripting host to wake).
  bool inactive = false;
  // Adds the component under test to the original tree t, configured, with runtime state.
  std::function<void(Ctx&, const Tree& t)> build;
  // c: the copy's tree, o: the original's (outside is the same object).
  std::function<void(Ctx&, const Tree& c, const Tree& o)> copied;
  // Uses the copy once the original is destroyed.
  std::function<void(Ctx&, const Tree& c)> works;
};

// A recycling list on root over content a, rows made from template (b, or an object outside).
void BuildList(Ctx& x, const Tree& t, SceneObject* tmpl) {
  t.root->rectTransform()->SetSizeDelta({300, 300});
  tmpl->rectTransform()->SetSizeDelta({300, 50});
  auto* scroll = t.root->AddComponent<ScrollRect>();
  scroll->SetContent(t.a->rectTransform());
  auto* list = t.root->AddComponent<RecycleList>();
  // A failed ASSERT returns only from the function it stands in, which is why these helpers return
  // void and why the test asks for fatal failures after `build`.
  ASSERT_TRUE(list->SetTemplate(tmpl));
  ASSERT_TRUE(list->SetItemSize(50, 10));
  ASSERT_TRUE(list->SetItemCount(100));
  // The layout below shows rows and so calls this, but counting is still off and the calls do not
  // register.
  list->onItemShown = [&x](SceneObject*, int) { x.Fired(); };
  // Rows are made during a frame's layout. Running one here gives the original a filled pool, so a
  // copy that wrongly took the rows along would show it.
  x.h.Frames(1);
  ASSERT_EQ(list->poolSize(), 7u);  // 300 / 60 in view, one more each side
}

// `tmpl` is the template the copy should point at: its own `b` when the template was inside the
// tree, the shared outside object otherwise.
void CheckListCopied(const Ctx& x, const Tree& c, const Tree& o, SceneObject* tmpl) {
  auto* cl = c.root->GetComponent<RecycleList>();
  auto* ol = o.root->GetComponent<RecycleList>();
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->itemTemplate(), tmpl);
  EXPECT_EQ(cl->itemHeight(), 50);
  EXPECT_EQ(cl->spacing(), 10);
  EXPECT_EQ(cl->itemCount(), 100);
  EXPECT_FALSE(cl->onItemShown) << "the callback stays with the original";
  // The original's rows are not copied; the copy makes its own at its first layout.
  EXPECT_EQ(c.a->childCount(), x.ranAFrame ? 7u : 0u);
  // Compared with the child count and not a fixed number, so it holds before the first layout,
  // with 0 rows, and after it, with 7.
  EXPECT_EQ(cl->poolSize(), c.a->childCount());
  for (size_t i = 0; i < c.a->childCount(); ++i) EXPECT_EQ(c.a->GetChild(i)->name(), tmpl->name() + "(Clone)");
  EXPECT_EQ(c.root->GetComponent<ScrollRect>()->content(), c.a->rectTransform());
  EXPECT_EQ(ol->poolSize(), 7u);
  EXPECT_EQ(o.a->childCount(), 7u);
}

void CheckListWorks(Ctx&, const Tree& c) {
  auto* cl = c.root->GetComponent<RecycleList>();
  // Its first layouts made rows of its own, under its own content.
  ASSERT_EQ(cl->poolSize(), 7u);
  EXPECT_EQ(c.a->childCount(), 7u);
  SceneObject* first = cl->itemAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parent(), c.a);
  // Row 50 is far from both ends of the 100 rows and only five fill the view, so it can become the
  // first visible one. The pool must still hold 7 afterwards, because rows are reused and not
  // added.
  EXPECT_TRUE(cl->ScrollToIndex(50));
  EXPECT_EQ(cl->firstVisibleIndex(), 50);
  ASSERT_NE(cl->itemAt(50), nullptr);
  EXPECT_EQ(cl->itemAt(50)->parent(), c.a);
  EXPECT_EQ(cl->poolSize(), 7u);
}

// An entry lists the kind, the inactive flag and the lambdas build, copied and works, in that
// order. The lambdas look components up through the trees passed in, so the same checks serve
// whichever engine the test creates.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back(
      {"Dropdown", false,
       [](Ctx& x, const Tree& t) {
         t.a->rectTransform()->SetSizeDelta({200, 40});
         auto* d = t.a->AddComponent<Dropdown>();
         d->AddOptions({"Low", "Mid", "High"});
         d->SetValue(2);
         d->interactable = false;
         // Added after SetValue, so the original's listener has nothing to report from its own
         // setup.
         d->onValueChanged.Add([&x](int) { x.Fired(); });
         d->Show();  // open while copied: the list is the original's
         ASSERT_TRUE(d->isExpanded());
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* cd = c.a->GetComponent<Dropdown>();
         auto* od = o.a->GetComponent<Dropdown>();
         ASSERT_NE(cd, nullptr);
         EXPECT_EQ(cd->options(), (std::vector<std::string>{"Low", "Mid", "High"}));
         EXPECT_EQ(cd->value(), 2);
         EXPECT_EQ(cd->captionText(), "High");
         EXPECT_FALSE(cd->interactable);
         EXPECT_FALSE(cd->isExpanded());
         // The open list is an object made at runtime under the dropdown. If the copy took it
         // along, it would show a list while calling itself closed.
         EXPECT_FALSE(HasChildNamed(c.a, "Dropdown List"));
         EXPECT_EQ(cd->onValueChanged.size(), 0u);
         EXPECT_TRUE(od->isExpanded());
         EXPECT_EQ(od->list()->childCount(), 3u);
         EXPECT_EQ(od->value(), 2);
       },
       [](Ctx&, const Tree& c) {
         auto* cd = c.a->GetComponent<Dropdown>();
         // Starts at -1 because 0 is the choice being made below; starting from 0 would hide a
         // callback that never came.
         int chosen = -1;
         cd->onValueChanged.Add([&](int v) { chosen = v; });
         cd->Show();
         ASSERT_TRUE(cd->isExpanded());
         ASSERT_EQ(cd->list()->parent(), c.a);
         ASSERT_EQ(cd->list()->childCount(), 3u);
         // Picking the first entry has to do three things on the copy: set the value, tell the
         // copy's own listener and close the list.
         cd->list()->GetChild(0)->GetComponent<Button>()->Click();
         EXPECT_EQ(cd->value(), 0);
         EXPECT_EQ(chosen, 0);
         EXPECT_FALSE(cd->isExpanded());
       }});
  cases.push_back(
      {"InputField", false,
       [](Ctx& x, const Tree& t) {
         auto* f = t.a->AddComponent<InputField>();
         f->contentType = ContentType::IntegerNumber;
         ASSERT_TRUE(f->SetCharacterLimit(4));
         f->SetText("12");
         f->interactable = true;
         f->onValueChanged.Add([&x](const std::string&) { x.Fired(); });
         f->onSubmit.Add([&x](const std::string&) { x.Fired(); });
         f->onEndEdit.Add([&x](const std::string&) { x.Fired(); });
         f->ActivateInputField();  // being edited while copied
         ASSERT_TRUE(f->isFocused());
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* cf = c.a->GetComponent<InputField>();
         auto* of = o.a->GetComponent<InputField>();
         ASSERT_NE(cf, nullptr);
         EXPECT_EQ(cf->text(), "12");
         EXPECT_EQ(cf->characterLimit(), 4);
         EXPECT_EQ(cf->contentType, ContentType::IntegerNumber);
         EXPECT_FALSE(cf->isFocused()) << "not being edited";
         // The sizes are unsigned, so a zero sum means that none of the three events kept a
         // listener.
         EXPECT_EQ(cf->onValueChanged.size() + cf->onSubmit.size() + cf->onEndEdit.size(), 0u);
         EXPECT_TRUE(of->isFocused());
         EXPECT_EQ(of->text(), "12");
       },
       [](Ctx& x, const Tree& c) {
         auto* cf = c.a->GetComponent<InputField>();
         std::string submitted;
         cf->onSubmit.Add([&](const std::string& s) { submitted = s; });
         cf->ActivateInputField();
         ASSERT_TRUE(cf->isFocused());
         x.h.Frames(1);  // typing of the frame that focused it is not taken
         // The field already holds "12" and takes up to four characters of an integer. The "a" is
         // dropped, "3" and "4" make it "1234", and "5" is past the limit.
         x.e.input().InjectText("3a45");
         // Return submits the text and ends the edit, which is why the field is expected to be
         // unfocused afterwards.
         x.e.input().InjectKeyPress("Return");
         x.h.Frames(1);
         EXPECT_EQ(cf->text(), "1234") << "filtered and cut to the copied limit";
         EXPECT_EQ(submitted, "1234");
         EXPECT_FALSE(cf->isFocused());
       }});
  cases.push_back({"RecycleList (template inside)", false, [](Ctx& x, const Tree& t) { BuildList(x, t, t.b); },
                   [](Ctx& x, const Tree& c, const Tree& o) {
                     CheckListCopied(x, c, o, c.b);
                     EXPECT_FALSE(c.b->activeSelf()) << "the copied template stays inactive";
                     EXPECT_EQ(o.root->GetComponent<RecycleList>()->itemTemplate(), o.b);
                   },
                   CheckListWorks});
  cases.push_back({"RecycleList (template outside)", false,
                   [](Ctx& x, const Tree& t) {
                     t.outside->rectTransform()->SetSizeDelta({300, 50});
                     BuildList(x, t, t.outside);
                   },
                   [](Ctx& x, const Tree& c, const Tree& o) { CheckListCopied(x, c, o, o.outside); }, CheckListWorks});
  cases.push_back(
      {"Graphic", false,
       [](Ctx&, const Tree& t) {
         auto* g = t.a->AddComponent<Graphic>();
         g->color = {0.1f, 0.2f, 0.3f, 0.4f};
         g->raycastTarget = false;
       },
       [](Ctx&, const Tree& c, const Tree&) {
         auto* g = c.a->GetComponent<Graphic>();
         ASSERT_NE(g, nullptr);
         // typeid gives the exact dynamic type, which a Graphic pointer alone does not: a derived
         // kind would pass the lookup too.
         EXPECT_EQ(typeid(*g), typeid(Graphic));
         EXPECT_EQ(g->color, (Color{0.1f, 0.2f, 0.3f, 0.4f}));
         EXPECT_FALSE(g->raycastTarget);
       },
       nullptr});
  cases.push_back(
      {"SkinnedMeshRenderer (with its own material instance)", false,
       [](Ctx& x, const Tree& t) {
         auto* r = t.a->AddComponent<SkinnedMeshRenderer>();
         r->sharedMaterial = x.asset;
         // material() swaps the shared asset for an instance belonging to this renderer, and the
         // colour is set on that instance. The copy then has something private it must not share.
         r->material()->SetColor("_Color", {1, 0, 0, 1});
       },
       [](Ctx& x, const Tree& c, const Tree& o) {
         auto* cr = c.a->GetComponent<SkinnedMeshRenderer>();
         auto* orr = o.a->GetComponent<SkinnedMeshRenderer>();
         ASSERT_NE(cr, nullptr);
         EXPECT_TRUE(cr->hasMaterialInstance());
         EXPECT_NE(cr->sharedMaterial, orr->sharedMaterial) << "an instance of its own";
         // Three separate materials are expected: the asset, the original's instance and the
         // copy's. Without this check the copy could have fallen back to the asset.
         EXPECT_NE(cr->sharedMaterial, x.asset);
         EXPECT_EQ(cr->sharedMaterial->GetColor("_Color"), (Color{1, 0, 0, 1})) << "the same look";
         EXPECT_EQ(orr->sharedMaterial->GetColor("_Color"), (Color{1, 0, 0, 1}));
       },
       [](Ctx& x, const Tree& c) {
         auto* cr = c.a->GetComponent<SkinnedMeshRenderer>();
         // Asking for material() on a renderer that already has an instance returns that one and
         // does not make another.
         EXPECT_EQ(cr->material(), cr->sharedMaterial) << "the instance is the copy's own";
         cr->material()->SetColor("_Color", {0, 1, 0, 1});
         cr->ReleaseMaterialInstance();
         EXPECT_EQ(cr->sharedMaterial, x.asset) << "back on the asset the instance came from";
       }});
  // The view components, once with the reference into the tree and once outside it.
  for (bool inside : {true, false}) {
    // The lambdas capture `inside` by value, because they run from the returned list long after
    // this loop variable is gone.
    cases.push_back(
        {inside ? "EaseSlider (slider inside)" : "EaseSlider (slider outside)", false,
         [inside](Ctx& x, const Tree& t) {
           auto* slider = (inside ? t.a : t.outside)->AddComponent<Slider>();
           auto* ease = t.root->AddComponent<view::EaseSlider>();
           ease->SetSlider(slider);
           ease->m_minDuration = 1;
           ease->SetValue(0.5f);
           ease->consistencyCallback = [&x](float) { x.Fired(); };
           // Three frames into an ease of at least one second, the slider is strictly between 0
           // and its target 0.5, so the copy is taken in mid-motion.
           x.h.Frames(3);
           ASSERT_GT(slider->value(), 0);
           ASSERT_LT(slider->value(), 0.5f);
         },
         [inside](Ctx&, const Tree& c, const Tree& o) {
           auto* ce = c.root->GetComponent<view::EaseSlider>();
           auto* oe = o.root->GetComponent<view::EaseSlider>();
           ASSERT_NE(ce, nullptr);
           EXPECT_EQ(ce->slider(), (inside ? c.a : o.outside)->GetComponent<Slider>());
           EXPECT_EQ(ce->m_minDuration, 1);
           EXPECT_EQ(ce->GetValue(), 0.5f);
           // Compared with the original and not with a number, because both ease on during the
           // frame between the two rounds of checks and must stay in step.
           EXPECT_EQ(ce->GetValueForDisplay(), oe->GetValueForDisplay());
           EXPECT_FALSE(ce->consistencyCallback);
           EXPECT_EQ(oe->slider(), (inside ? o.a : o.outside)->GetComponent<Slider>());
         },
         [](Ctx& x, const Tree& c) {
           auto* ce = c.root->GetComponent<view::EaseSlider>();
           // In the outside case this is the very slider the original drove until it was
           // destroyed, so the test asks only that it keeps rising from where it stands now.
           float before = ce->slider()->value();
           x.h.Frames(2);
           EXPECT_GT(ce->slider()->value(), before) << "the copy drives its slider on";
           // Enough frames to outlast the one-second ease. If the harness used a shorter step,
           // this count would have to grow.
           x.h.Frames(60);
           EXPECT_FLOAT_EQ(ce->slider()->value(), 0.5f);
         }});
    cases.push_back(
        {inside ? "CameraDrag (input inside)" : "CameraDrag (input outside)", false,
         [inside](Ctx&, const Tree& t) {
           auto* drag = t.root->AddComponent<view::CameraDrag>();
           drag->IslandInput = inside ? t.a : t.outside;
           PointerEventData press;
           press.position = {40, 50};
           drag->OnPointerDown(press);  // no camera: nothing starts
           // Set by hand because the press above starts no drag. It gives the original a drag
           // state that the copy can be seen not to take.
           drag->mStartTouchPos = {40, 50};
           drag->mScreenFactor = 2;
         },
         [inside](Ctx&, const Tree& c, const Tree& o) {
           auto* cd = c.root->GetComponent<view::CameraDrag>();
           auto* od = o.root->GetComponent<view::CameraDrag>();
           ASSERT_NE(cd, nullptr);
           EXPECT_EQ(cd->IslandInput.get(), inside ? c.a : o.outside);
           // The factor is carried over while the start position, checked next, is reset: one
           // counts as a setting and the other as state of a running drag.
           EXPECT_EQ(cd->mScreenFactor, 2);
           EXPECT_EQ(cd->mStartTouchPos, Vector2()) << "the drag in progress is the original's";
           EXPECT_EQ(od->mStartTouchPos, Vector2(40, 50));
           EXPECT_EQ(od->IslandInput.get(), inside ? o.a : o.outside);
         },
         [inside](Ctx&, const Tree& c) {
           auto* cd = c.root->GetComponent<view::CameraDrag>();
           // Closing the input deactivates the object that IslandInput names, which shows that the
           // copied reference still leads to a live object once the original is gone.
           cd->OnCloseInput();
           EXPECT_FALSE((inside ? c.a : c.outside)->activeSelf());
         }});
  }
  cases.push_back(
      {"BezierMove2D", false,
       [](Ctx& x, const Tree& t) {
         auto* m = t.root->AddComponent<view::BezierMove2D>();
         view::BezierConfig config;
         config.to = {100, 0};
         config.control1 = {30, 50};
         config.control2 = {60, 50};
         config.posType = view::EBezierPosType::Local;
         m->MoveTo(config, 1, [&x] { x.Fired(); });
         // Two frames leave the one-second move unfinished, so the copy is taken from an original
         // that is still moving.
         x.h.Frames(2);
         ASSERT_TRUE(m->running());
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* cm = c.root->GetComponent<view::BezierMove2D>();
         auto* om = o.root->GetComponent<view::BezierMove2D>();
         ASSERT_NE(cm, nullptr);
         EXPECT_EQ(cm->config().to, Vector2(100, 0));
         EXPECT_EQ(cm->config().control1, Vector2(30, 50));
         EXPECT_EQ(cm->config().posType, view::EBezierPosType::Local);
         // The last configuration and its duration are copied as settings, although the move they
         // describe is not carried on.
         EXPECT_FLOAT_EQ(cm->moveTime(), 1);
         EXPECT_FALSE(cm->running()) << "the move in progress is the original's";
         EXPECT_TRUE(om->running());
       },
       [](Ctx& x, const Tree& c) {
         auto* cm = c.root->GetComponent<view::BezierMove2D>();
         // The copy was made partway along the curve, so its resting place is read here and not
         // assumed to be the start.
         Vector3 before = c.root->transform()->localPosition();
         x.h.Frames(3);
         EXPECT_EQ(c.root->transform()->localPosition(), before) << "stands still";
         int arrived = 0;
         // Reuses the copied control points and local space with a new end point, so the move also
         // depends on the configuration having come through whole.
         view::BezierConfig config = cm->config();
         config.to = {10, 20};
         cm->MoveTo(config, 0.1f, [&] { ++arrived; });
         // Seven frames must cover the 0.1-second move. The counter also shows that arrival is
         // reported once and not again on the frames after it.
         x.h.Frames(7);
         EXPECT_EQ(arrived, 1);
         EXPECT_NEAR(c.root->transform()->localPosition().x, 10, 1e-3);
         EXPECT_NEAR(c.root->transform()->localPosition().y, 20, 1e-3);
       }});
  cases.push_back(
      {"RoleTexture", false,
       [](Ctx& x, const Tree& t) {
         // The renderer has to exist before RoleTexture is added, since the component is expected
         // to have found it by the very next line.
         auto* r = t.a->AddComponent<SkinnedMeshRenderer>();
         r->sharedMaterial = x.asset;
         auto* rt = t.root->AddComponent<view::RoleTexture>();
         ASSERT_EQ(rt->_faceRenderer.get(), r);
         ASSERT_NE(rt->skinTexture(), nullptr);
         // Red differs from the base face colour (200, 150, 120), so one pixel tells the
         // original's layered composite from one built from the base.
         std::vector<std::shared_ptr<Texture2D>> layers{Solid({255, 0, 0, 255})};
         rt->SetFaceTexture(&layers);
       },
       [](Ctx& x, const Tree& c, const Tree& o) {
         auto* crt = c.root->GetComponent<view::RoleTexture>();
         auto* ort = o.root->GetComponent<view::RoleTexture>();
         auto* cr = c.a->GetComponent<SkinnedMeshRenderer>();
         ASSERT_NE(crt, nullptr);
         EXPECT_EQ(crt->_faceRenderer.get(), cr);
         // Woke with the copy: a material and a composite of its own, from the base face.
         ASSERT_NE(crt->faceMaterial(), nullptr);
         ASSERT_NE(crt->skinTexture(), nullptr);
         EXPECT_NE(crt->faceMaterial(), ort->faceMaterial());
         EXPECT_NE(crt->skinTexture(), ort->skinTexture());
         EXPECT_EQ(crt->mainTexture(), x.face);
         // The chain has to close within the copy: its renderer shows its own material, and that
         // material shows its own composite. A link left on the original would let one face
         // repaint the other.
         EXPECT_EQ(cr->sharedMaterial, crt->faceMaterial());
         EXPECT_EQ(cr->sharedMaterial->mainTexture(), crt->skinTexture());
         EXPECT_EQ(crt->skinTexture()->pixels()[0], (Color32{200, 150, 120, 255})) << "the base, not the original's layers";
         EXPECT_EQ(o.a->GetComponent<SkinnedMeshRenderer>()->sharedMaterial, ort->faceMaterial());
         EXPECT_EQ(ort->skinTexture()->pixels()[0], (Color32{255, 0, 0, 255}));
       },
       [](Ctx& x, const Tree& c) {
         auto* crt = c.root->GetComponent<view::RoleTexture>();
         std::vector<std::shared_ptr<Texture2D>> layers{Solid({0, 0, 255, 255})};
         crt->SetFaceTexture(&layers);
         EXPECT_EQ(crt->skinTexture()->pixels()[0], (Color32{0, 0, 255, 255}));
         // Passing null drops the layers, and the material goes back to showing the base texture
         // itself and not a composite.
         crt->SetFaceTexture(nullptr);
         EXPECT_EQ(crt->faceMaterial()->mainTexture(), x.face);
       }});
  // The script-facing components.
  cases.push_back(
      {"LuaEventTrigger", false,
       [](Ctx&, const Tree& t) {
         auto* trig = t.a->AddComponent<LuaEventTrigger>();
         PointerEventData press;
         press.pointerId = 3;
         // Leaves pointer 3 held down on the original, a state that must not appear on the copy.
         trig->OnPointerDown(press);
         ASSERT_TRUE(trig->pressed());
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* ct = c.a->GetComponent<LuaEventTrigger>();
         ASSERT_NE(ct, nullptr);
         EXPECT_FALSE(ct->pressed()) << "the pointer held is the original's";
         EXPECT_FALSE(ct->OnLuaPointerClick);
         // The registry is shared by all triggers, so a copy that did not enter itself would be
         // missed by whatever walks the list.
         const auto& all = LuaEventTrigger::All();
         EXPECT_NE(std::find(all.begin(), all.end(), ct), all.end()) << "the shutdown reaches the copy";
         EXPECT_TRUE(o.a->GetComponent<LuaEventTrigger>()->pressed());
       },
       [](Ctx&, const Tree& c) {
         auto* ct = c.a->GetComponent<LuaEventTrigger>();
         // One entry means that the original left the registry when it was destroyed. It also
         // relies on earlier cases having destroyed their trees, because the list is static and
         // not tied to an engine.
         EXPECT_EQ(LuaEventTrigger::All().size(), 1u);
         PointerEventData press;
         press.pointerId = 1;
         ct->OnPointerDown(press);
         EXPECT_TRUE(ct->pressed());
         EXPECT_EQ(ct->pointerId(), 1);
       }});
  cases.push_back(
      {"UIEventInvoker", false,
       [](Ctx& x, const Tree& t) {
         // The button goes on first: the invoker is expected to know it as soon as it has been
         // added.
         auto* b = t.a->AddComponent<Button>();
         b->AddOnClick([&x] { x.Fired(); });
         auto* inv = t.a->AddComponent<UIEventInvoker>();
         ASSERT_EQ(inv->button(), b);
       },
       [](Ctx&, const Tree& c, const Tree&) {
         auto* inv = c.a->GetComponent<UIEventInvoker>();
         ASSERT_NE(inv, nullptr);
         // The invoker must point at the button beside it in the copy. Keeping the original's
         // would leave it with nothing to click once that tree is destroyed.
         EXPECT_EQ(inv->button(), c.a->GetComponent<Button>());
       },
       [](Ctx&, const Tree& c) {
         int clicks = 0;
         c.a->GetComponent<Button>()->AddOnClick([&] { ++clicks; });
         // Goes through the invoker and not the button, so the click counts only if the invoker
         // reaches the copy's button.
         c.a->GetComponent<UIEventInvoker>()->ButtonClicked();
         EXPECT_EQ(clicks, 1);
       }});
  cases.push_back(
      {"ReferenceContainer", false,
       [](Ctx&, const Tree& t) {
         auto* rc = t.root->AddComponent<ReferenceContainer>();
         rc->IsNeedSetValueToLua = true;
         // One reference of each sort: an object in the tree, a component on a child, the root's
         // transform, an object outside the tree, and none at all. The first three must move to
         // the copy, the fourth must stay, and the null must keep its place in the list.
         rc->m_objectReference = std::vector<ObjectReference>{{"label", t.a},
                                                              {"icon", t.b->AddComponent<Graphic>()},
                                                              {"panel", t.root->transform()},
                                                              {"shared", t.outside},
                                                              {"none", nullptr}};
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* rc = c.root->GetComponent<ReferenceContainer>();
         ASSERT_NE(rc, nullptr);
         EXPECT_TRUE(rc->IsNeedSetValueToLua);
         ASSERT_TRUE(rc->m_objectReference.has_value());
         const auto& refs = *rc->m_objectReference;
         ASSERT_EQ(refs.size(), 5u);
         EXPECT_EQ(refs[0].name, "label");
         EXPECT_EQ(refs[0].value.get(), c.a);
         EXPECT_EQ(refs[1].value.get(), c.b->GetComponent<Graphic>());
         EXPECT_EQ(refs[2].value.get(), c.root->transform());
         EXPECT_EQ(refs[3].value.get(), o.outside);
         EXPECT_EQ(refs[4].value.get(), nullptr);
         // Remapping must work on the copy's list only; the original's first entry still names its
         // own child.
         EXPECT_EQ((*o.root->GetComponent<ReferenceContainer>()->m_objectReference)[0].value.get(), o.a);
       },
       [](Ctx&, const Tree& c) {
         const auto& refs = *c.root->GetComponent<ReferenceContainer>()->m_objectReference;
         // Read again after the original's destruction: an entry that still pointed into the old
         // tree could no longer name a live object of the copy.
         EXPECT_EQ(refs[0].value.get(), c.a);
         EXPECT_EQ(refs[3].value.get(), c.outside);
       }});
  cases.push_back({"AssetRefContainer", false,
                   [](Ctx&, const Tree& t) { t.a->AddComponent<AssetRefContainer>()->assetRef.key = "ui/rows/shop_cell"; },
                   [](Ctx&, const Tree& c, const Tree& o) {
                     ASSERT_NE(c.a->GetComponent<AssetRefContainer>(), nullptr);
                     EXPECT_EQ(c.a->GetComponent<AssetRefContainer>()->assetRef.key, "ui/rows/shop_cell");
                     EXPECT_EQ(o.a->GetComponent<AssetRefContainer>()->assetRef.key, "ui/rows/shop_cell");
                   },
                   [](Ctx&, const Tree& c) { EXPECT_TRUE(c.a->GetComponent<AssetRefContainer>()->assetRef.RuntimeKeyIsValid()); }});
  for (bool inside : {true, false}) {
    cases.push_back(
        {inside ? "ForceRestartWindow (text inside)" : "ForceRestartWindow (text outside)", false,
         [inside](Ctx& x, const Tree& t) {
           // The window binds a listener to this button when it wakes, so the button has to be in
           // the tree before the window is added.
           t.b->AddComponent<Button>();
           auto* text = (inside ? t.a : t.outside)->AddComponent<Text>();
           auto* w = t.root->AddComponent<ForceRestartWindow>();
           w->m_descText = text;
           x.h.Frames(1);
           ASSERT_EQ(t.b->GetComponent<Button>()->listenerCount(), 1u) << "bound when it woke";
         },
         [inside](Ctx&, const Tree& c, const Tree& o) {
           auto* w = c.root->GetComponent<ForceRestartWindow>();
           ASSERT_NE(w, nullptr);
           EXPECT_EQ(w->m_descText.get(), (inside ? c.a : o.outside)->GetComponent<Text>());
           // Exactly one: the listener bound on the original is not copied, and the copy's window
           // adds its own as it wakes. Two would mean that both had happened.
           EXPECT_EQ(c.b->GetComponent<Button>()->listenerCount(), 1u) << "the copy bound its own button";
           // Still one here as well, so the copy did not bind itself to the original's button by
           // mistake.
           EXPECT_EQ(o.b->GetComponent<Button>()->listenerCount(), 1u);
         },
         [inside](Ctx&, const Tree& c) {
           auto* w = c.root->GetComponent<ForceRestartWindow>();
           w->SetDescText("force_restart_desc");
           // Only checks that some text arrived at the right Text component; which words the key
           // yields does not matter here.
           EXPECT_FALSE((inside ? c.a : c.outside)->GetComponent<Text>()->text.empty());
         }});
  }
  // Bound to a script when it wakes (tests/lua covers that); here only what is copied.
  cases.push_back(
      {"LuaComponent", true,
       [](Ctx&, const Tree& t) {
         // Holds a child, the component's own root and an outside object, so that "self" has to
         // turn into the copy's root while "shared" stays as it is.
         t.root->AddComponent<LuaComponent>("ShopRow",
                                            std::vector<ObjectReference>{{"label", t.a}, {"self", t.root}, {"shared", t.outside}},
                                            std::vector<LuaComponent::String>{{"title", "Sword"}});
       },
       [](Ctx&, const Tree& c, const Tree& o) {
         auto* lc = c.root->GetComponent<LuaComponent>();
         ASSERT_NE(lc, nullptr);
         EXPECT_EQ(lc->type(), "ShopRow");
         // The tree is inactive, so neither original nor copy wakes, and no script is bound while
         // the copied fields are read.
         EXPECT_FALSE(lc->IsBound());
         ASSERT_TRUE(lc->m_objectReference.has_value());
         ASSERT_EQ(lc->m_objectReference->size(), 3u);
         EXPECT_EQ((*lc->m_objectReference)[0].value.get(), c.a);
         EXPECT_EQ((*lc->m_objectReference)[1].value.get(), c.root);
         EXPECT_EQ((*lc->m_objectReference)[2].value.get(), o.outside);
         ASSERT_TRUE(lc->m_strings.has_value());
         EXPECT_EQ((*lc->m_strings)[0].value, "Sword");
         const auto& all = DisposableBehaviour::All();
         EXPECT_NE(std::find(all.begin(), all.end(), lc), all.end()) << "the shutdown reaches the copy";
         EXPECT_EQ((*o.root->GetComponent<LuaComponent>()->m_objectReference)[0].value.get(), o.a);
       },
       [](Ctx&, const Tree& c) {
         EXPECT_EQ((*c.root->GetComponent<LuaComponent>()->m_objectReference)[0].value.get(), c.a);
         // The copy alone remains in the shared list, so the destroyed original took itself out
         // even though it never woke.
         EXPECT_EQ(DisposableBehaviour::All().size(), 1u);
       }});
  return cases;
}

// Runs each case in an engine of its own: build the original, copy it, check both, run a frame,
// check again, destroy the original and then use the copy. Warnings, errors and stray listener
// calls fail the case that caused them.
TEST(InstantiateComponentsTest, EachKindCopiesItsSettingsAndPointsIntoTheCopy) {
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.kind);
    gorse::test::EngineHarness h;
    // Keeps references to the harness and its engine, so `h` has to be declared first.
    Ctx x{h, h.engine()};
    // RoleTexture's checks look for exactly this colour in the copy's composite.
    x.face = Solid({200, 150, 120, 255});
    x.asset = std::make_shared<Material>(Shader::Find("UI/Default"), "face");
    x.asset->SetMainTexture(x.face);
    Engine& e = h.engine();
    SceneObject* canvas = e.CreateUIObject("canvas");
    Tree o{e.CreateUIObject("row", canvas), nullptr, nullptr, e.CreateUIObject("outside", canvas)};
    // Done before anything is added, so that a component put on by `build` does not wake.
    if (k.inactive) o.root->SetActive(false);
    o.a = e.CreateUIObject("a", o.root);
    o.b = e.CreateUIObject("b", o.root);
    k.build(x, o);
    // An ASSERT inside `build` ends only that lambda. Without this question the test would go on
    // to copy a half-built tree.
    if (testing::Test::HasFatalFailure()) continue;
    h.Frames(1);
    // Discards what building logged, so the warnings read after Instantiate belong to the copy.
    h.ClearLog();

    x.counting = true;
    SceneObject* copyRoot = e.Instantiate(*o.root, canvas);
    // A warning here would say that a component was left out, which none of these kinds should be.
    for (const std::string& w : h.texts(LogLevel::Warning)) ADD_FAILURE() << w;
    // Checked before the two children are fetched by index on the next line.
    ASSERT_EQ(copyRoot->childCount(), 2u);
    Tree c{copyRoot, copyRoot->GetChild(0), copyRoot->GetChild(1), o.outside};
    k.copied(x, c, o);
    h.Frames(1);
    // Set between the two rounds of checks: it tells the list case to expect 7 rows now instead of
    // 0.
    x.ranAFrame = true;
    k.copied(x, c, o);  // a frame of both running changed neither
    EXPECT_EQ(x.originalFired, 0) << "a listener of the original ran";

    x.counting = false;  // the original's own end (an edit ending) may reach its listeners
    e.Destroy(o.root);
    // Lets the destruction take effect before the copy is used, so `works` cannot lean on the
    // original.
    h.Frames(1);
    if (k.works) k.works(x, c);
    // One more frame after `works`, so an error raised by the copy's next update is still in the
    // log when it is read below.
    h.Frames(1);
    for (const std::string& err : h.errors()) ADD_FAILURE() << err;
    // The listeners built by the cases hold references to `x`, which is destroyed before `h`.
    // Removing the trees now means that none of them is left for the harness's own teardown.
    e.Destroy(canvas);
    h.Frames(1);
  }
}

// A Graphic kind that does not copy itself: left out whole, never cut down to a plain Graphic.
class Glow : public Graphic {
 public:
  // Supplies the name in brackets in the warning, "badge (Glow)".
  std::string TypeName() const override { return "Glow"; }
};

// A bare scene singleton with no copying code of its own, so the result shows what the base class
// alone brings about.
class OnlyOne : public SingletonInScene<OnlyOne> {
 public:
  static constexpr std::string_view kSingletonName = "OnlyOne";
  std::string TypeName() const override { return "OnlyOne"; }
};

// Managers, singletons and the like exist once: a copy of an object carrying one is made
// without it, and says so.
TEST(InstantiateComponentsTest, SingleInstanceKindsAreLeftOutWithTheWarning) {
  gorse::test::EngineHarness h;
  Engine& e = h.engine();
  SceneObject* root = e.CreateObject("services");
  root->SetActive(false);  // nothing of them wakes: only the copy is looked at
  root->AddComponent<LuaManager>();
  root->AddComponent<Tandem::SDKManager>();
  root->AddComponent<OnlyOne>();
  SceneObject* child = e.CreateUIObject("badge", root);
  child->AddComponent<Glow>();
  // Sits on the same object as Glow, to show that leaving out one component does not cost the
  // object its others.
  auto* kept = child->AddComponent<Button>();
  kept->interactable = false;

  SceneObject* copy = e.Instantiate(*root);
  std::vector<std::string> warnings = h.texts(LogLevel::Warning);
  // The order matters, because the loop below compares by index: the root's components as they
  // were added, then the child's.
  const char* expected[] = {"services (LuaManager)", "services (SDKManager)", "services (OnlyOne)", "badge (Glow)"};
  // Stops on a wrong count, since the loop indexes `expected` by the number of warnings.
  ASSERT_EQ(warnings.size(), std::size(expected));
  for (size_t i = 0; i < warnings.size(); ++i)
    EXPECT_EQ(warnings[i], std::string("Instantiate: ") + expected[i] + " cannot be copied and is left out");
  EXPECT_EQ(copy->componentCount(), 0u);
  ASSERT_EQ(copy->childCount(), 1u);
  // Asks for the base class on purpose: a Glow cut down to a plain Graphic would be found here.
  EXPECT_EQ(copy->GetChild(0)->GetComponent<Graphic>(), nullptr);
  ASSERT_NE(copy->GetChild(0)->GetComponent<Button>(), nullptr);
  // The flag was set to false on the original, so finding it false shows that the button was
  // copied with its settings and not merely created anew.
  EXPECT_FALSE(copy->GetChild(0)->GetComponent<Button>()->interactable);
}

}  // namespace
