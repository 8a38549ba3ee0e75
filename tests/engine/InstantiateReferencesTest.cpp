// Instantiate and the references copied components hold: into the copied hierarchy they name
// the copies, outside it they stay, inside but not copied they are cleared; the copy keeps
// working once the original is gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"
#include "platform/engine/Log.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/Selectables.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using engine::Component;
using engine::Ref;
using engine::SceneObject;

// Copyable, with a reference of each shape a component holds.
class Links : public engine::Cloneable<Links> {
 public:
  Ref<SceneObject> object;
  Ref<engine::Transform> transform;
  Ref<Component> component;
  std::vector<Ref<SceneObject>> objects;

 protected:
  void RemapReferences(const engine::CloneMap& map) override {
    map.Remap(object);
    map.Remap(transform);
    map.Remap(component);
    map.Remap(objects);
  }
};

// Copyable, with no hook: its reference is copied as it is.
class Plain : public engine::Cloneable<Plain> {
 public:
  Ref<SceneObject> object;
};

// Not copyable: left out of copies.
class Fixed : public Component {};

struct InstantiateReferencesTest : testing::Test {
  gorse::test::EngineHarness h;
  engine::Engine& e = h.engine();
  // outside ─┬─ root ── child ── grandchild
  //          └─ neighbour
  SceneObject* outside = e.CreateObject("outside");
  SceneObject* root = e.CreateObject("root", outside);
  SceneObject* child = e.CreateObject("child", root);
  SceneObject* grandchild = e.CreateObject("grandchild", child);
  SceneObject* neighbour = e.CreateObject("neighbour", outside);
  Links* links = root->AddComponent<Links>();
  Links* childLinks = child->AddComponent<Links>();
  Fixed* fixed = grandchild->AddComponent<Fixed>();
  Links* neighbourLinks = neighbour->AddComponent<Links>();
};

TEST_F(InstantiateReferencesTest, InsideNamesTheCopyOutsideStaysLeftOutIsCleared) {
  SceneObject* gone = e.CreateObject("gone");
  Ref<SceneObject> goneRef(gone);
  e.Destroy(gone);
  h.Frames(1);

  // Where the original's reference points, and what the copy's must name (copy: the copied
  // root; cl: the copied root's Links; cchild: the copied child).
  struct Case {
    const char* name;
    std::function<void(Links&)> point;
    std::function<void(SceneObject& copy, Links& cl, SceneObject& cchild)> check;
  };
  const Case cases[] = {
      {"the copied root itself", [&](Links& l) { l.object = root; },
       [](SceneObject& copy, Links& cl, SceneObject&) { EXPECT_EQ(cl.object.get(), &copy); }},
      {"a child", [&](Links& l) { l.object = child; },
       [](SceneObject&, Links& cl, SceneObject& cchild) { EXPECT_EQ(cl.object.get(), &cchild); }},
      {"a grandchild's transform", [&](Links& l) { l.transform = grandchild->transform(); },
       [](SceneObject&, Links& cl, SceneObject& cchild) { EXPECT_EQ(cl.transform.get(), cchild.GetChild(0)->transform()); }},
      {"the root's transform", [&](Links& l) { l.transform = root->transform(); },
       [](SceneObject& copy, Links& cl, SceneObject&) { EXPECT_EQ(cl.transform.get(), copy.transform()); }},
      {"a component on a child", [&](Links& l) { l.component = childLinks; },
       [](SceneObject&, Links& cl, SceneObject& cchild) { EXPECT_EQ(cl.component.get(), cchild.GetComponent<Links>()); }},
      {"the component itself", [&](Links& l) { l.component = links; },
       [](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.component.get(), &cl); }},
      {"the parent of the root", [&](Links& l) { l.object = outside; },
       [&](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.object.get(), outside); }},
      {"a neighbour's component", [&](Links& l) { l.component = neighbourLinks; },
       [&](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.component.get(), neighbourLinks); }},
      {"a neighbour's transform", [&](Links& l) { l.transform = neighbour->transform(); },
       [&](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.transform.get(), neighbour->transform()); }},
      {"a kind that is not copied", [&](Links& l) { l.component = fixed; },
       [](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.component.get(), nullptr); }},
      {"a child on its way out", [&](Links& l) {
         SceneObject* doomed = e.CreateObject("doomed", root);
         l.object = doomed;
         e.Destroy(doomed);  // goes at the end of the frame: not copied
       },
       [](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.object.get(), nullptr); }},
      {"an object already gone", [&](Links& l) { l.object = goneRef.get(); },
       [](SceneObject&, Links& cl, SceneObject&) { EXPECT_EQ(cl.object.get(), nullptr); }},
      {"a list of both", [&](Links& l) { l.objects = {child, neighbour, nullptr, root}; },
       [&](SceneObject& copy, Links& cl, SceneObject& cchild) {
         ASSERT_EQ(cl.objects.size(), 4u);
         EXPECT_EQ(cl.objects[0].get(), &cchild);
         EXPECT_EQ(cl.objects[1].get(), neighbour);
         EXPECT_EQ(cl.objects[2].get(), nullptr);
         EXPECT_EQ(cl.objects[3].get(), &copy);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    links->object = nullptr;
    links->transform = nullptr;
    links->component = nullptr;
    links->objects.clear();
    c.point(*links);
    SceneObject* copy = e.Instantiate(*root, outside);
    auto* cl = copy->GetComponent<Links>();
    ASSERT_NE(cl, nullptr);
    ASSERT_EQ(copy->childCount(), 1u);  // the child on its way out is not copied
    c.check(*copy, *cl, *copy->GetChild(0));
    e.Destroy(copy);
    h.Frames(1);
  }
}

TEST_F(InstantiateReferencesTest, TheCopyOutlivesTheOriginal) {
  links->object = child;
  links->component = neighbourLinks;
  childLinks->object = root;           // up to the copied root
  childLinks->transform = grandchild->transform();
  Plain* plain = child->AddComponent<Plain>();
  plain->object = child;  // no hook: copied as it is
  SceneObject* copy = e.Instantiate(*root);
  SceneObject* cchild = copy->GetChild(0);
  auto* ccl = cchild->GetComponent<Links>();
  EXPECT_EQ(ccl->object.get(), copy);
  EXPECT_EQ(ccl->transform.get(), cchild->GetChild(0)->transform());
  EXPECT_EQ(cchild->GetComponent<Plain>()->object.get(), child);

  e.Destroy(root);
  h.Frames(1);
  auto* cl = copy->GetComponent<Links>();
  ASSERT_NE(cl, nullptr);
  ASSERT_NE(cl->object.get(), nullptr);
  EXPECT_EQ(cl->object->name(), "child");
  EXPECT_EQ(cl->object.get(), cchild);
  EXPECT_EQ(cl->component.get(), neighbourLinks);  // outside: still there
  EXPECT_EQ(ccl->object.get(), copy);
  EXPECT_EQ(cchild->GetComponent<Plain>()->object.get(), nullptr);  // named the original, now gone
  // A copy of the copy points into itself again.
  SceneObject* second = e.Instantiate(*copy);
  EXPECT_EQ(second->GetComponent<Links>()->object.get(), second->GetChild(0));
  EXPECT_EQ(second->GetChild(0)->GetComponent<Links>()->object.get(), second);
  e.Destroy(copy);
  h.Frames(1);
  EXPECT_EQ(second->GetComponent<Links>()->object->name(), "child");
}

TEST_F(InstantiateReferencesTest, InsideIsTheCopiedSubtreeOnly) {
  engine::CloneMap map(*child);
  EXPECT_TRUE(map.Inside(*child));
  EXPECT_TRUE(map.Inside(*grandchild));
  EXPECT_TRUE(map.Inside(*fixed));
  EXPECT_TRUE(map.Inside(*grandchild->transform()));
  EXPECT_FALSE(map.Inside(*root));
  EXPECT_FALSE(map.Inside(*links));
  EXPECT_FALSE(map.Inside(*neighbour));
  EXPECT_EQ(map.Map(root), root);
  EXPECT_EQ(map.Map(grandchild), nullptr);  // inside, never copied
  EXPECT_EQ(map.Map(nullptr), nullptr);
  map.Add(*grandchild, *neighbour);
  EXPECT_EQ(map.Map(grandchild), neighbour);
  EXPECT_EQ(map.size(), 1u);
  map.Add(*child, *root);
  map.Add(*grandchild, *outside);  // a later copy of the same original replaces the earlier one
  EXPECT_EQ(map.Map(grandchild), outside);
  EXPECT_EQ(map.Map(child), root);
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace

namespace {

using engine::Button;
using engine::RectTransform;
using engine::ScrollRect;
using engine::Toggle;
using engine::ToggleGroup;

TEST(InstantiateWidgetsTest, TogglesJoinTheCopiedGroupScrollViewsTheirCopiedContent) {
  gorse::test::EngineHarness h;
  engine::Engine& e = h.engine();
  // panel (ToggleGroup, ScrollRect over "content") ─┬─ a (Toggle, on) ─┬─ content
  //                                                  └─ b (Toggle)
  // and outside the panel: "shared" (a ToggleGroup) with "c" (Toggle) in it.
  SceneObject* panel = e.CreateUIObject("panel");
  auto* group = panel->AddComponent<ToggleGroup>();
  SceneObject* a = e.CreateUIObject("a", panel);
  SceneObject* b = e.CreateUIObject("b", panel);
  SceneObject* content = e.CreateUIObject("content", a);
  auto* scroll = panel->AddComponent<ScrollRect>();
  scroll->SetContent(content->rectTransform());
  scroll->horizontal = true;
  auto* ta = a->AddComponent<Toggle>();
  auto* tb = b->AddComponent<Toggle>();
  ta->SetGroup(group);
  tb->SetGroup(group);
  ta->SetIsOn(true);
  auto* button = b->AddComponent<Button>();
  button->interactable = false;
  int originalClicks = 0;
  button->AddOnClick([&] { ++originalClicks; });
  SceneObject* sharedObject = e.CreateUIObject("shared");
  auto* shared = sharedObject->AddComponent<ToggleGroup>();
  auto* tc = e.CreateUIObject("c", sharedObject)->AddComponent<Toggle>();
  tc->SetGroup(shared);
  auto* outsider = b->AddComponent<Toggle>();  // a member of the group outside
  outsider->SetGroup(shared);
  int changes = 0;
  ta->onValueChanged.Add([&](bool) { ++changes; });

  SceneObject* copy = e.Instantiate(*panel);
  SceneObject* ca = copy->GetChild(0);
  SceneObject* cb = copy->GetChild(1);
  auto* cgroup = copy->GetComponent<ToggleGroup>();
  auto* cta = ca->GetComponent<Toggle>();
  std::vector<Toggle*> cbToggles;
  cb->GetComponents(cbToggles);
  ASSERT_NE(cgroup, nullptr);
  ASSERT_NE(cta, nullptr);
  ASSERT_EQ(cbToggles.size(), 2u);
  Toggle* ctb = cbToggles[0];
  Toggle* coutsider = cbToggles[1];
  // Inside: the copies form a group of their own, in the same state.
  EXPECT_EQ(cta->group(), cgroup);
  EXPECT_EQ(ctb->group(), cgroup);
  EXPECT_EQ(cgroup->toggles(), (std::vector<Toggle*>{cta, ctb}));
  EXPECT_EQ(cgroup->activeToggle(), cta);
  EXPECT_EQ(group->toggles(), (std::vector<Toggle*>{ta, tb}));
  EXPECT_TRUE(ta->isOn());
  // Outside: the copy joins the same group.
  EXPECT_EQ(coutsider->group(), shared);
  EXPECT_EQ(shared->toggles(), (std::vector<Toggle*>{tc, outsider, coutsider}));
  // The scroll view scrolls the copy's content; the button keeps its settings, not its listeners.
  auto* cscroll = copy->GetComponent<ScrollRect>();
  ASSERT_NE(cscroll, nullptr);
  EXPECT_EQ(cscroll->content(), ca->GetChild(0)->rectTransform());
  EXPECT_TRUE(cscroll->horizontal);
  auto* cbutton = cb->GetComponent<Button>();
  ASSERT_NE(cbutton, nullptr);
  EXPECT_FALSE(cbutton->interactable);
  EXPECT_EQ(cbutton->listenerCount(), 0u);
  EXPECT_EQ(cta->onValueChanged.size(), 0u);

  // The original goes; the copy's group still keeps one toggle on, and the shared group forgets it.
  e.Destroy(panel);
  h.Frames(1);
  EXPECT_TRUE(ctb->SetIsOn(true));
  EXPECT_FALSE(cta->isOn());
  EXPECT_EQ(changes, 0);  // the original's listener went with it
  EXPECT_EQ(shared->toggles(), (std::vector<Toggle*>{tc, coutsider}));
  EXPECT_NE(cscroll->content(), nullptr);
  cscroll->SetNormalizedPosition({0.5f, 0.5f});
  cbutton->interactable = true;
  cbutton->Click();
  EXPECT_EQ(originalClicks, 0);
}

// A row template as lists clone it: layout settings, fitters and sliders come along; each copy's
// layout places its own children, and the copies' state is their own.
TEST(InstantiateWidgetsTest, LayoutGroupsFittersAndSlidersAreCopied) {
  gorse::test::EngineHarness h;
  engine::Engine& e = h.engine();
  std::vector<std::string> warnings;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) {
    if (m.level == engine::LogLevel::Warning) warnings.emplace_back(m.text);
  });
  SceneObject* row = e.CreateUIObject("row");
  row->rectTransform()->SetSizeDelta({300, 100});
  auto* v = row->AddComponent<engine::VerticalLayoutGroup>();
  v->padding = {10, 0, 5, 0};
  v->spacing = 7;
  v->childControlWidth = true;
  auto* fit = row->AddComponent<engine::ContentSizeFitter>();
  fit->verticalFit = engine::FitMode::PreferredSize;
  SceneObject* a = e.CreateUIObject("a", row);
  SceneObject* b = e.CreateUIObject("b", row);
  a->rectTransform()->SetSizeDelta({50, 20});
  b->rectTransform()->SetSizeDelta({50, 30});
  auto* slider = b->AddComponent<engine::Slider>();
  slider->SetRange(0, 10);
  slider->SetWholeNumbers(true);
  slider->SetValue(4);
  slider->direction = engine::SliderDirection::TopToBottom;
  int originalChanges = 0;
  slider->onValueChanged.Add([&](float) { ++originalChanges; });
  SceneObject* grid = e.CreateUIObject("grid", row);
  auto* g = grid->AddComponent<engine::GridLayoutGroup>();
  g->cellSize = {40, 40};
  g->constraint = engine::GridConstraint::FixedColumnCount;
  g->constraintCount = 3;
  h.Frames(1);  // the original's layout ran: its buffers hold its own children

  SceneObject* copy = e.Instantiate(*row);
  EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : warnings.front());
  auto* cv = copy->GetComponent<engine::VerticalLayoutGroup>();
  auto* cfit = copy->GetComponent<engine::ContentSizeFitter>();
  ASSERT_NE(cv, nullptr);
  ASSERT_NE(cfit, nullptr);
  EXPECT_EQ(cv->spacing, 7);
  EXPECT_EQ(cv->padding.left, 10);
  EXPECT_TRUE(cv->childControlWidth);
  EXPECT_EQ(cfit->verticalFit, engine::FitMode::PreferredSize);
  auto* cg = copy->GetChild(2)->GetComponent<engine::GridLayoutGroup>();
  ASSERT_NE(cg, nullptr);
  EXPECT_EQ(cg->constraintCount, 3);
  EXPECT_EQ(cg->cellSize.x, 40);
  auto* cs = copy->GetChild(1)->GetComponent<engine::Slider>();
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->value(), 4);
  EXPECT_EQ(cs->maxValue(), 10);
  EXPECT_TRUE(cs->wholeNumbers());
  EXPECT_EQ(cs->direction, engine::SliderDirection::TopToBottom);
  EXPECT_EQ(cs->onValueChanged.size(), 0u);

  // The copy lays out its own children: one it moved is put back, and the original's taller
  // first row pushes down the original's second row and grows the original only.
  RectTransform* ca = copy->GetChild(0)->rectTransform();
  RectTransform* cb = copy->GetChild(1)->rectTransform();
  ca->SetAnchoredPosition({999, 999});
  a->rectTransform()->SetSizeDelta({50, 60});
  h.Frames(1);
  EXPECT_EQ(ca->anchoredPosition().x, a->rectTransform()->anchoredPosition().x);
  EXPECT_NE(ca->anchoredPosition().y, 999);
  const float copyGap = ca->anchoredPosition().y - cb->anchoredPosition().y;
  const float originalGap = a->rectTransform()->anchoredPosition().y - b->rectTransform()->anchoredPosition().y;
  EXPECT_FLOAT_EQ(originalGap - copyGap, 20);  // centre to centre: half the 40 the row grew
  EXPECT_FLOAT_EQ(row->rectTransform()->sizeDelta().y - copy->rectTransform()->sizeDelta().y, 40);
  EXPECT_EQ(ca->sizeDelta(), a->rectTransform()->sizeDelta() - engine::Vector2(0, 40));

  EXPECT_TRUE(cs->SetValue(7));
  EXPECT_EQ(slider->value(), 4);
  EXPECT_EQ(originalChanges, 0);
}

}  // namespace
