// UI events: raycast order and filtering, pointer sequences, drags, declining handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/engine/Engine.h"
#include "platform/engine/ExecuteEvents.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/RectTransform.h"

namespace {

using namespace engine;
using testing::ElementsAre;

// Takes every kind of pointer event, journals it, and declines the kinds listed in `decline`.
class Handler : public Component,
                public IPointerEnterHandler,
                public IPointerExitHandler,
                public IPointerDownHandler,
                public IPointerUpHandler,
                public IPointerClickHandler,
                public IInitializePotentialDragHandler,
                public IBeginDragHandler,
                public IDragHandler,
                public IEndDragHandler,
                public IDropHandler,
                public IScrollHandler {
 public:
  // Only the pointer is kept, so the journal must outlive the component.
  explicit Handler(std::vector<std::string>* out) : m_out(out) {}
  std::set<EventKind> decline;
  // Hit is not called with Cancel by the overrides below, so with this default nothing throws.
  EventKind throwOn = EventKind::Cancel;

  // Answering false sends the event on to an ancestor that accepts the kind;
  // DeclinedKindsGoToTheParent relies on this.
  bool AcceptsEvent(EventKind kind) const override { return !decline.count(kind); }
  void OnPointerEnter(PointerEventData& d) override { Hit(EventKind::PointerEnter, d); }
  void OnPointerExit(PointerEventData& d) override { Hit(EventKind::PointerExit, d); }
  void OnPointerDown(PointerEventData& d) override { Hit(EventKind::PointerDown, d); }
  void OnPointerUp(PointerEventData& d) override { Hit(EventKind::PointerUp, d); }
  void OnPointerClick(PointerEventData& d) override { Hit(EventKind::PointerClick, d); }
  void OnInitializePotentialDrag(PointerEventData& d) override { Hit(EventKind::InitializePotentialDrag, d); }
  void OnBeginDrag(PointerEventData& d) override { Hit(EventKind::BeginDrag, d); }
  void OnDrag(PointerEventData& d) override { Hit(EventKind::Drag, d); }
  void OnEndDrag(PointerEventData& d) override { Hit(EventKind::EndDrag, d); }
  void OnDrop(PointerEventData& d) override { Hit(EventKind::Drop, d); }
  void OnScroll(PointerEventData& d) override { Hit(EventKind::Scroll, d); }

 protected:
  // Goes into the same journal as the events, so one ordered match can show that input is
  // delivered before the frame's Update.
  void Update() override { m_out->push_back(sceneObject()->name() + ".Update"); }

 private:
  // Writes the line first and throws afterwards, so a broken handler still shows up in the
  // journal, for example as "button.PointerDown(0)".
  void Hit(EventKind kind, PointerEventData& d) {
    m_out->push_back(fmt::format("{}.{}({})", sceneObject()->name(), EventKindName(kind), d.pointerId));
    if (kind == throwOn) throw std::runtime_error("handler broke");
  }
  std::vector<std::string>* m_out;
};

// 540 is the middle of the 1080-wide screen, so x = 500 is refused and x = 560 let through.
class RejectLeftHalf : public Component, public ICanvasRaycastFilter {
 public:
  bool IsRaycastLocationValid(Vector2 p) const override { return p.x >= 540; }
};

class EventSystemTest : public testing::Test {
 protected:
  EventSystemTest() {
    Log::SetConsoleOutput(false);
    // Screen 1080x1920. panel: 600x600 at the centre; button: 200x100 in the panel's middle;
    // overlay: a sibling of the panel drawn on top, covering the panel's top strip.
    canvas = eng.CreateUIObject("canvas");
    Stretch(canvas->rectTransform());
    panel = Box("panel", canvas, {0, 0}, {600, 600});
    button = Box("button", panel, {0, 0}, {200, 100});
    overlay = Box("overlay", canvas, {0, 250}, {600, 100});
    overlay->GetComponent<Handler>()->SetEnabled(false);  // hit, but handles nothing
  }
  // The console switch is static and not tied to this fixture, so it has to be turned back on for
  // the tests that run afterwards.
  ~EventSystemTest() override { Log::SetConsoleOutput(true); }

  // Anchors on opposite corners with a zero size delta make the rectangle equal to its parent's.
  // The canvas therefore fills the screen, and boxes placed in it are measured from the screen
  // centre.
  static void Stretch(RectTransform* rt) {
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
  }
  // Adds the Graphic that makes the object hittable and a Handler writing to the shared log.
  // Positions count from the parent's centre with y upwards: the overlay at 250 with height 100
  // covers screen y 1160 to 1260, the top strip of the panel, whose upper edge is 960 + 300 =
  // 1260.
  SceneObject* Box(std::string name, SceneObject* parent, Vector2 pos, Vector2 size) {
    SceneObject* o = eng.CreateUIObject(std::move(name), parent);
    o->rectTransform()->SetAnchoredPosition(pos);
    o->rectTransform()->SetSizeDelta(size);
    o->AddComponent<Graphic>();
    o->AddComponent<Handler>(&log);
    return o;
  }
  // Swapping empties the journal while reading it, so a call returns only what was logged since
  // the one before.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  std::vector<std::string> Names(Vector2 p) {
    std::vector<std::string> out;
    for (auto& hit : eng.events().RaycastAll(p)) out.push_back(hit.object->name());
    return out;
  }

  // The screen centre, which lies in both button and panel. kPanelOnly is 200 left and 200 below
  // it: within the panel's half-size of 300, but beyond the button's half-sizes of 100 and 50.
  // kOutside misses the panel, which starts at x = 240.
  static constexpr Vector2 kButton{540, 960};
  static constexpr Vector2 kPanelOnly{340, 760};
  static constexpr Vector2 kOutside{50, 50};

  // Declared before eng so that it is destroyed after it: members go in reverse order, and the
  // handlers added by Box point at this log.
  std::vector<std::string> log;
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.02}};
  EventSystem& events = eng.events();
  SceneObject* canvas;
  SceneObject* panel;
  SceneObject* button;
  SceneObject* overlay;
};

TEST_F(EventSystemTest, RaycastIsTopmostFirstAndSkipsInactiveAndNonTargets) {
  EXPECT_THAT(Names(kButton), ElementsAre("button", "panel"));
  EXPECT_THAT(Names({540, 1210}), ElementsAre("overlay", "panel"));
  EXPECT_TRUE(Names(kOutside).empty());
  button->GetComponent<Graphic>()->raycastTarget = false;
  EXPECT_THAT(Names(kButton), ElementsAre("panel"));
  button->GetComponent<Graphic>()->raycastTarget = true;
  // Deactivating the panel removes its child button from the hits as well, although the button's
  // own flag is untouched.
  panel->SetActive(false);
  EXPECT_TRUE(Names(kButton).empty());
  panel->SetActive(true);
  panel->AddComponent<RejectLeftHalf>();  // filters apply to children too
  EXPECT_THAT(Names({500, 960}), ElementsAre());
  EXPECT_THAT(Names({560, 960}), ElementsAre("button", "panel"));
}

// Enter and exit are reported to the button and its parent, child first, while down, up and click
// go to the button alone. The exits follow the release because a lifted finger hovers over
// nothing, unlike the mouse case further down.
TEST_F(EventSystemTest, TapDeliversEnterDownUpClickExitBeforeUpdate) {
  events.InjectTap(0, kButton);
  loop.RunFrame();
  EXPECT_THAT(Take(), ElementsAre("button.PointerEnter(0)", "panel.PointerEnter(0)", "button.PointerDown(0)",
                                  "button.InitializePotentialDrag(0)", "button.PointerUp(0)",
                                  "button.PointerClick(0)", "button.PointerExit(0)", "panel.PointerExit(0)",
                                  "panel.Update", "button.Update"));
}

// The release is still reported to the object that was pressed. A click needs press and release on
// the same object, so neither the button nor the panel under the release point gets one.
TEST_F(EventSystemTest, ReleaseElsewhereGivesNoClick) {
  events.InjectPointerDown(0, kButton);
  events.InjectPointerUp(0, kPanelOnly);
  events.Process();
  auto j = Take();
  EXPECT_THAT(j, testing::Contains("button.PointerUp(0)"));
  EXPECT_THAT(j, testing::Not(testing::Contains("button.PointerClick(0)")));
  EXPECT_THAT(j, testing::Not(testing::Contains("panel.PointerClick(0)")));
}

// The 5-pixel move leaves no line in the journal. The second move exits the button and then starts
// the drag on it, since the drag belongs to the pressed object. On release the panel under the
// pointer gets Drop before the button gets EndDrag, and no click follows.
TEST_F(EventSystemTest, DragBeginsPastThresholdAndEndsWithDropAndEndDrag) {
  events.InjectPointerDown(3, kButton);
  events.InjectPointerMove(3, kButton + Vector2{5, 0});  // under the threshold
  events.InjectPointerMove(3, kPanelOnly);
  events.InjectPointerUp(3, kPanelOnly);
  events.Process();
  EXPECT_THAT(Take(), ElementsAre("button.PointerEnter(3)", "panel.PointerEnter(3)", "button.PointerDown(3)",
                                  "button.InitializePotentialDrag(3)", "button.PointerExit(3)",
                                  "button.BeginDrag(3)", "button.Drag(3)", "button.PointerUp(3)",
                                  "panel.Drop(3)", "button.EndDrag(3)", "panel.PointerExit(3)"));
}

// The tap test above gives the panel only enter and exit. With the button declining, the whole
// sequence goes to the panel, and each event reaches it once.
TEST_F(EventSystemTest, DeclinedKindsGoToTheParent) {
  auto* h = button->GetComponent<Handler>();
  h->decline = {EventKind::PointerDown, EventKind::PointerUp, EventKind::PointerClick,
                EventKind::InitializePotentialDrag, EventKind::Drag, EventKind::PointerEnter, EventKind::PointerExit};
  events.InjectTap(0, kButton);
  events.Process();
  EXPECT_THAT(Take(), ElementsAre("panel.PointerEnter(0)", "panel.PointerDown(0)", "panel.InitializePotentialDrag(0)",
                                  "panel.PointerUp(0)", "panel.PointerClick(0)", "panel.PointerExit(0)"));
}

TEST_F(EventSystemTest, ObjectWithoutHandlersIsHitButPassesEventsUp) {
  // The overlay is topmost but its handler is disabled; the panel is not its parent, so
  // nothing takes the press (hits are not walked, only the hierarchy).
  events.InjectTap(0, {540, 1210});
  events.Process();
  EXPECT_TRUE(Take().empty());
  // A script can still walk the hit list itself and hand the event to the next object.
  auto hits = events.RaycastAll({540, 1210});
  ASSERT_EQ(hits.size(), 2u);
  // A default event carries pointer id 0, which is the number in the journal line expected below.
  PointerEventData data;
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(hits[1].object.get(), data, EventKind::PointerClick), panel);
  EXPECT_THAT(Take(), ElementsAre("panel.PointerClick(0)"));
}

// The second press arrives before the first pointer lifts, so a single shared record of the
// pressed object would lose the button's click.
TEST_F(EventSystemTest, TwoPointersAreFollowedSeparately) {
  events.InjectPointerDown(1, kButton);
  events.InjectPointerDown(2, kPanelOnly);
  events.InjectPointerUp(1, kButton);
  events.InjectPointerUp(2, kPanelOnly);
  events.Process();
  auto j = Take();
  EXPECT_THAT(j, testing::Contains("button.PointerClick(1)"));
  EXPECT_THAT(j, testing::Contains("panel.PointerClick(2)"));
  EXPECT_THAT(j, testing::Not(testing::Contains("button.PointerClick(2)")));
}

// With touchMode off, moves alone produce enter and exit without a press. The panel contains both
// points, so it is entered once and exited only when the pointer leaves; the scroll goes to the
// panel because that is what lies under its position.
TEST_F(EventSystemTest, MouseModeKeepsHoverAndMovesBetweenSiblingsAndScrolls) {
  events.touchMode = false;
  events.InjectPointerMove(0, kButton);
  events.InjectPointerMove(0, kPanelOnly);  // button exits, panel stays hovered
  events.InjectScroll(0, kPanelOnly, {0, -3});
  events.InjectPointerLeave(0);
  events.Process();
  EXPECT_THAT(Take(), ElementsAre("button.PointerEnter(0)", "panel.PointerEnter(0)", "button.PointerExit(0)",
                                  "panel.Scroll(0)", "panel.PointerExit(0)"));
}

TEST_F(EventSystemTest, ThrowingHandlerIsLoggedWithObjectNameAndDeliveryContinues) {
  std::vector<std::string> errors;
  ScopedLogListener listen([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.emplace_back(m.text);
  });
  // The handler throws on the press, yet the click of the same tap must still arrive, and the log
  // must hold one error naming the event kind and the object.
  button->GetComponent<Handler>()->throwOn = EventKind::PointerDown;
  events.InjectTap(0, kButton);
  loop.RunFrame();
  EXPECT_THAT(Take(), testing::Contains("button.PointerClick(0)"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::HasSubstr("PointerDown handler of button"));
}

TEST_F(EventSystemTest, DestroyedPressTargetIsSafe) {
  events.InjectPointerDown(0, kButton);
  events.Process();
  eng.Destroy(button);
  // Completes the destruction now, without running a frame, so the release below finds its pressed
  // object gone.
  eng.FlushDestroyed();
  // Drops the lines from the press. What remains is the release alone: no up or click for the
  // destroyed button, only the exit of the panel that was still hovered.
  Take();
  events.InjectPointerUp(0, kButton);
  events.Process();
  EXPECT_THAT(Take(), ElementsAre("panel.PointerExit(0)"));
}

}  // namespace

#include "platform/engine/Button.h"

namespace {

TEST(ButtonTest, ClickRunsListenersInOrderOnlyWhileInteractable) {
  Engine eng;
  Log::SetConsoleOutput(false);
  std::vector<std::string> calls, errors;
  ScopedLogListener listen([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.emplace_back(m.text);
  });
  SceneObject* o = eng.CreateUIObject("Ok");
  o->rectTransform()->SetSizeDelta({100, 100});
  o->AddComponent<Graphic>();
  auto* button = o->AddComponent<Button>();
  // Declared ahead of the listeners because the third one captures it by reference and reads it at
  // click time, when the id from AddOnClick is already stored.
  int second = 0;
  button->AddOnClick([&] { calls.push_back("first"); });
  second = button->AddOnClick([&] {
    calls.push_back("second");
    throw std::runtime_error("listener broke");
  });
  button->AddOnClick([&] {
    calls.push_back("third");
    button->RemoveOnClick(second);  // from the next click on
  });
  eng.events().InjectTap(0, {540, 960});
  eng.events().Process();
  // The third listener runs although the second threw, and the second ran although it is removed
  // during this same click. The removal shows at the next click.
  EXPECT_THAT(calls, ElementsAre("first", "second", "third"));
  EXPECT_THAT(errors, ElementsAre(testing::HasSubstr("click listener of Ok (Button): listener broke")));
  calls.clear();
  button->Click();
  EXPECT_THAT(calls, ElementsAre("first", "third"));
  calls.clear();
  // From here three attempts must leave `calls` empty: Click and a tap while not interactable,
  // then Click on an inactive object whose interactable flag is back on.
  button->interactable = false;
  button->Click();
  eng.events().InjectTap(0, {540, 960});
  eng.events().Process();
  o->SetActive(false);
  button->interactable = true;
  button->Click();
  EXPECT_TRUE(calls.empty());
  Log::SetConsoleOutput(true);
}

}  // namespace
