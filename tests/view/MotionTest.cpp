// The motion and camera helpers in fixed-step frames: Bézier positions against the curve worked
// out here, the eased slider's frame counts, camera drags and their edges, the spinner and the
// endless rotate loop, the single-coordinate setters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Loop.h"
#include "platform/engine/Screen.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/engine/ui/Selectables.h"
#include "view/BezierMove2D.h"
#include "view/CameraDrag.h"
#include "view/EaseSlider.h"
#include "view/Rotate.h"
#include "view/TransformExt.h"

namespace {

using engine::Vector2;
using engine::Vector3;

// Runs an engine in frames of 0.02 s, so that positions, frame counts and callbacks can be worked
// out beforehand and compared after each frame. Tests create objects on the engine, start a
// motion, then advance it with RunFrame for one frame or Run for several; nothing moves by itself
// in between. CameraDragTest adds a tagged camera and a drag component, and feeds it pointer
// events directly instead of going through an input source.
class MotionTest : public testing::Test {
 protected:
  engine::Engine eng;
  // The loop is built from the engine, so it has to be declared after it: members are constructed
  // in this order and destroyed in reverse.
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
};

// The cubic Bézier written out with its Bernstein weights, in double.
double Bezier(double a, double b, double c, double d, double t) {
  // The four weights add up to 1 for every t, also outside 0..1. At t = 1.2 they are -0.008,
  // 0.144, -0.864 and 1.728, so the formula also gives the expected position for a move that runs
  // past its end.
  return std::pow(1 - t, 3) * a + 3 * t * std::pow(1 - t, 2) * b + 3 * t * t * (1 - t) * c + std::pow(t, 3) * d;
}

TEST_F(MotionTest, BezierMoveFollowsTheCurveFrameByFrameAndCallsBackOnce) {
  struct Case {
    view::EBezierEaseType ease;
    view::EBezierPosType pos;
    float seconds;
    int frames;  // until arrival
  };
  // Arrival is the first frame at or past the duration: 0.1 / 0.02 = 5 frames, while 0.05 / 0.02 =
  // 2.5 takes 3. The Sin case uses a duration that divides evenly, so that it ends at t = 1.
  for (const Case& c : {Case{view::EBezierEaseType::Linear, view::EBezierPosType::World, 0.1f, 5},
                        Case{view::EBezierEaseType::Sin, view::EBezierPosType::Local, 0.1f, 5},
                        Case{view::EBezierEaseType::Linear, view::EBezierPosType::Local, 0.05f, 3}}) {
    engine::SceneObject* parent = eng.CreateObject("parent");
    // The offset of 100 separates the two position types: a world move must bring the child to
    // world x = 0..50, and a local one to the same range relative to the parent.
    parent->transform()->SetLocalPosition({100, 0, 0});
    engine::SceneObject* go = eng.CreateObject("mover");
    go->SetParent(parent, false);
    // The curve is two-dimensional. A z of 7 shows that the move leaves the depth as it was.
    go->transform()->SetLocalPosition({0, 0, 7});
    auto* mover = go->AddComponent<view::BezierMove2D>();
    view::BezierConfig cfg;
    cfg.from = {0, 0};
    cfg.control1 = {10, 40};
    cfg.control2 = {30, -20};
    cfg.to = {50, 10};
    cfg.easeType = c.ease;
    cfg.posType = c.pos;
    int arrived = 0;
    mover->MoveTo(cfg, c.seconds, [&] { ++arrived; });
    auto where = [&] {
      Vector3 p = c.pos == view::EBezierPosType::Local ? go->transform()->localPosition() : go->transform()->position();
      return p;
    };
    // MoveTo puts the object at the start of the curve at once, before any frame has run.
    EXPECT_NEAR(where().x, 0, 1e-4);
    for (int f = 1; f <= c.frames; ++f) {
      loop.RunFrame();
      // The time is not clamped. In the 0.05 s case the third frame gives 0.06 / 0.05 = 1.2, and
      // the expected point is the curve continued past its end.
      double t = 0.02 * f / c.seconds;
      if (c.ease == view::EBezierEaseType::Sin) t = std::sin(t * std::numbers::pi / 2);
      Vector3 p = where();
      EXPECT_NEAR(p.x, Bezier(0, 10, 30, 50, t), 1e-3) << "frame " << f;
      EXPECT_NEAR(p.y, Bezier(0, 40, -20, 10, t), 1e-3) << "frame " << f;
      EXPECT_NEAR(go->transform()->position().z, 7, 1e-4) << "z kept";
      EXPECT_EQ(arrived, f == c.frames ? 1 : 0) << "frame " << f;
    }
    // Further frames must neither call back again nor leave the mover running.
    loop.Run(3);
    EXPECT_EQ(arrived, 1);
    EXPECT_FALSE(mover->running());
    // Destroying the parent takes the mover with it, and the extra frame completes this before the
    // next case starts.
    eng.Destroy(parent);
    loop.RunFrame();
  }
}

TEST_F(MotionTest, BezierOvershootRestartAndDisable) {
  engine::SceneObject* go = eng.CreateObject("mover");
  auto* mover = go->AddComponent<view::BezierMove2D>();
  view::BezierConfig cfg;
  cfg.to = {30, 0};
  cfg.control1 = {10, 0};
  // The control points are evenly spaced, so x is simply 30 * t. That makes the overshoot easy to
  // check: 30 * 1.2 = 36.
  cfg.control2 = {20, 0};
  // 0.05 s in 0.02 s frames: the third frame is at t = 1.2 and the object stays there.
  int first = 0, second = 0;
  mover->MoveTo(cfg, 0.05f, [&] { ++first; });
  loop.Run(3);
  EXPECT_NEAR(go->transform()->position().x, Bezier(0, 10, 20, 30, 1.2), 1e-3);
  EXPECT_GT(go->transform()->position().x, 30);
  EXPECT_EQ(first, 1);

  // Restarting drops the running move's callback; a disabled mover loses it too.
  mover->MoveTo(cfg, 1, [&] { ++first; });
  loop.RunFrame();
  // The frame before this had moved the object to 30 * 0.02 = 0.6. The new move starts over at
  // `from` and replaces the old callback, so `first` stays at 1.
  mover->MoveTo(cfg, 0.1f, [&] { ++second; });
  EXPECT_NEAR(go->transform()->position().x, 0, 1e-4) << "back at from";
  // Disabling discards the callback but not the move. After enabling, the ten frames cover 0.2 s,
  // more than the 0.1 s needed, so the object arrives with `second` still 0.
  mover->SetEnabled(false);
  mover->SetEnabled(true);
  loop.Run(10);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(mover->running()) << "the move went on without calling back";
  EXPECT_NEAR(go->transform()->position().x, 30, 1e-3);

  // A zero duration arrives on the next frame, at `to`, instead of dividing by zero.
  int zero = 0;
  mover->MoveTo(cfg, 0, [&] { ++zero; });
  loop.RunFrame();
  EXPECT_EQ(zero, 1);
  EXPECT_NEAR(go->transform()->position().x, 30, 1e-4);
}

TEST_F(MotionTest, EaseSliderFrameCounts) {
  struct Case {
    float minDuration;
    int framesToFill;
  };
  // Filling takes 60 frames per unit of minDuration: 2 gives 120 and 2.5 gives 150. A frame here
  // lasts 0.02 s, so 120 frames take 2.4 s. Zero and negative values fill the bar in one frame.
  for (const Case& c : {Case{2, 120}, Case{1, 60}, Case{0.5f, 30}, Case{3, 180}, Case{2.5f, 150}, Case{0, 1}, Case{-1, 1}}) {
    engine::SceneObject* go = eng.CreateUIObject("bar");
    auto* slider = go->AddComponent<engine::Slider>();
    auto* ease = go->AddComponent<view::EaseSlider>();
    ASSERT_EQ(ease->slider(), slider) << "taken from its object";
    ease->m_minDuration = c.minDuration;
    std::vector<float> calls;
    ease->consistencyCallback = [&](float v) { calls.push_back(v); };
    loop.RunFrame();  // already at the target (0): one call
    ASSERT_EQ(calls.size(), 1u);
    calls.clear();
    // GetValue returns the target, which is clamped to 1 and changes at once; GetValueForDisplay
    // returns what the bar shows, which follows over the coming frames.
    ease->SetValue(1.5f);
    EXPECT_EQ(ease->GetValue(), 1.f) << "clamped";
    int frames = 0;
    // The cap of 1000 frames ends the loop if the bar never gets there, so the test fails on the
    // count instead of hanging.
    while (ease->GetValueForDisplay() < 1 && frames < 1000) {
      loop.RunFrame();
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToFill) << "minDuration " << c.minDuration;
    // The frame that reaches the target does not call back yet. The callback belongs to a frame
    // that starts with the shown value already on the target, which is the next one.
    EXPECT_TRUE(calls.empty());
    loop.RunFrame();
    EXPECT_EQ(calls, std::vector<float>{1.f}) << "the first frame that began at the target";
    // Only rising is eased; a lower target is shown within one frame. That frame started away from
    // its target, so it adds no call.
    ease->SetValue(0);
    loop.RunFrame();
    EXPECT_EQ(ease->GetValueForDisplay(), 0.f) << "down in one frame";
    EXPECT_EQ(calls.size(), 1u);
    eng.Destroy(go);
    loop.RunFrame();
  }
}

TEST_F(MotionTest, EaseSliderTakesOverASliderSetElsewhereAndIgnoresPausedFrames) {
  engine::SceneObject* go = eng.CreateUIObject("bar");
  auto* slider = go->AddComponent<engine::Slider>();
  auto* ease = go->AddComponent<view::EaseSlider>();
  ease->SetValue(1);
  loop.Run(10);
  // Ten frames have brought the bar to about 10 / 120 = 0.083. After the outside change the easing
  // goes on from 0.9, not from its own last value, and the next frame adds 1 / 120.
  slider->SetValue(0.9f);  // a script moved the bar
  loop.RunFrame();
  EXPECT_NEAR(ease->GetValueForDisplay(), 0.9f + 1.f / 120, 1e-6);
  engine::Time::SetTimeScale(0);
  float before = ease->GetValueForDisplay();
  loop.Run(5);
  EXPECT_EQ(ease->GetValueForDisplay(), before) << "no frame time, no step";
}

class CameraDragTest : public MotionTest {
 protected:
  void SetUp() override {
    // The resolution and the camera size are set before the drag component is created, and the
    // frame at the end of the setup lets it start and work out its pixels per unit from them.
    engine::Screen::SetResolution(1080, 1920);
    engine::SceneObject* cam = eng.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    camera = cam->AddComponent<engine::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 8;  // 1920 * 0.5 / 8 = 120 pixels a world unit
    cam->transform()->SetPosition({3, 4, -10});
    drag = eng.CreateObject("Island")->AddComponent<view::CameraDrag>();
    loop.RunFrame();
  }
  engine::PointerEventData At(float x, float y) {
    engine::PointerEventData d;
    d.position = {x, y};
    return d;
  }
  engine::Camera* camera = nullptr;
  view::CameraDrag* drag = nullptr;
};

TEST_F(CameraDragTest, TheSceneFollowsTheFingerAndEdgesStartNoDrag) {
  EXPECT_FLOAT_EQ(drag->mScreenFactor, 120);
  struct Case {
    Vector2 press, to;
    Vector3 camera;
  };
  // The camera moves against the finger, at 120 pixels a unit. From (500, 500) to (620, 260) the
  // finger goes +120 and -240 pixels, so the camera goes -1 and +2 units. A press without movement
  // leaves it in place.
  for (const Case& c : {Case{{500, 500}, {620, 260}, {3 - 1, 4 + 2, -10}},
                        Case{{100, 900}, {100, 900}, {3, 4, -10}},
                        Case{{0, 0}, {600, 600}, {3, 4, -10}}}) {  // a press at pixel (0, 0) starts no drag
    camera->transform()->SetPosition({3, 4, -10});
    auto press = At(c.press.x, c.press.y);
    drag->OnPointerDown(press);
    auto move = At(c.to.x, c.to.y);
    drag->OnDrag(move);
    Vector3 p = camera->transform()->position();
    EXPECT_NEAR(p.x, c.camera.x, 1e-4);
    EXPECT_NEAR(p.y, c.camera.y, 1e-4);
    EXPECT_NEAR(p.z, c.camera.z, 1e-4);
    drag->OnPointerUp(move);
    // A start position of zero means that no drag is running. Releasing resets it, so later drag
    // events are ignored, and for the same reason a press at pixel (0, 0) counts as none.
    EXPECT_EQ(drag->mStartTouchPos.x, 0);
    auto after = At(900, 900);
    drag->OnDrag(after);
    EXPECT_NEAR(camera->transform()->position().x, c.camera.x, 1e-4) << "released: no more drag";
  }
}

TEST_F(CameraDragTest, AZeroOrthographicSizeOrScreenNeverSendsTheCameraToInfinity) {
  // A size of 0 would mean dividing by zero in the scale, and -2 would give a negative one. In
  // both cases the camera stays where it was, although the finger moved 200 pixels.
  for (float size : {0.f, -2.f}) {
    camera->orthographicSize = size;
    loop.RunFrame();
    camera->transform()->SetPosition({3, 4, -10});
    auto press = At(500, 500);
    drag->OnPointerDown(press);
    auto move = At(700, 300);
    drag->OnDrag(move);
    Vector3 p = camera->transform()->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << size;
    EXPECT_NEAR(p.x, 3, 1e-4) << size;
    drag->OnPointerUp(move);
  }
  // The input surface closes.
  engine::SceneObject* input = eng.CreateUIObject("Input");
  drag->IslandInput = engine::Ref<engine::SceneObject>(input);
  drag->OnCloseInput();
  EXPECT_FALSE(input->activeSelf());
}

TEST_F(MotionTest, RotateSpinsAHundredDegreesASecondFromItsStart) {
  engine::SceneObject* go = eng.CreateObject("spinner");
  // The non-zero start shows that the spin adds to the angle the object already had, instead of
  // starting from 0.
  go->transform()->SetLocalEulerAngles({0, 30, 0});
  auto* rotate = go->AddComponent<view::Rotate>();
  loop.Run(10);  // 0.2 s (Start copies the angles before the first Update)
  EXPECT_NEAR(rotate->angle.y, 30 + 20, 1e-3);
  EXPECT_NEAR(go->transform()->eulerAngles().y, 50, 1e-2);
  loop.Run(200);  // 4 s more: 450 degrees, kept within one turn
  // 50 + 400 = 450, which is kept as 90. The tolerance is wider because 200 small float steps have
  // been added up.
  EXPECT_NEAR(rotate->angle.y, std::fmod(50 + 400, 360.0), 1e-2);
}

TEST_F(MotionTest, RotateLoopIsAnEndlessIncrementalSpinInFixedSteps) {
  engine::SceneObject* go = eng.CreateObject("spinner");
  engine::Tween t = view::TransformExt::DORotateLoop(*go->transform(), 0.5f);
  EXPECT_FLOAT_EQ(t.Duration(), -1) << "endless";
  struct Step {
    int frames;
    float z;  // local z angle after that many frames in total, in [0, 360)
  };
  int done = 0;
  // A turn takes 0.5 s, so a frame of 0.02 s turns by 14.4 degrees, in the negative direction.
  // Five frames make 72, 25 a full turn, and 110 make 1584, which is four turns and 144.
  for (const Step& s : {Step{1, 360 - 14.4f}, Step{5, 360 - 72}, Step{25, 0}, Step{30, 360 - 72}, Step{110, 360 - 144}}) {
    // The frame counts in the table are totals, so only the difference from the previous entry is
    // run.
    loop.Run(s.frames - done);
    done = s.frames;
    float z = go->transform()->localEulerAngles().z;
    z = std::fmod(z + 360, 360.f);
    // After a whole turn, rounding may leave the angle just under 360 instead of at 0. Both are
    // the same pose, so it is counted as 0.
    if (z > 359.99f) z = 0;
    EXPECT_NEAR(z, s.z, 1e-2) << "after " << s.frames << " frames";
  }
  // More than four turns have passed and the tween is still active; it takes Kill to end it.
  EXPECT_TRUE(t.IsActive());
  t.Kill();
  EXPECT_FALSE(t.IsActive());
}

TEST_F(MotionTest, SingleCoordinateSettersKeepTheRestOfThePose) {
  namespace ext = view::TransformExt;
  engine::SceneObject* parent = eng.CreateObject("parent");
  // The parent's offset makes local and world coordinates differ, so a setter that wrote to the
  // wrong space would be noticed.
  parent->transform()->SetLocalPosition({10, 20, 30});
  engine::SceneObject* go = eng.CreateObject("go");
  go->SetParent(parent, false);
  engine::Transform& t = *go->transform();
  t.SetLocalPosition({1, 2, 3});
  t.SetLocalScale({2, 3, 4});
  t.SetLocalEulerAngles({10, 20, 30});
  ext::SetLocalPosX(t, 5);
  ext::SetLocalPosY(t, 6);
  EXPECT_EQ(t.localPosition().x, 5);
  EXPECT_EQ(t.localPosition().y, 6);
  EXPECT_EQ(t.localPosition().z, 3);
  ext::SetLocalPosZ(t, 9);
  ext::SetLocalPosXY(t, -1, -2);
  EXPECT_EQ(t.localPosition().x, -1);
  EXPECT_EQ(t.localPosition().z, 9);
  ext::SetPosX(t, 100);
  ext::SetPosY(t, 200);
  EXPECT_NEAR(t.position().x, 100, 1e-3);
  EXPECT_NEAR(t.position().y, 200, 1e-3);
  // World z is the parent's 30 plus the local 9, untouched by setting x and y. World values pass
  // through the parent, so they are compared with a tolerance, while local ones are compared
  // exactly.
  EXPECT_NEAR(t.position().z, 39, 1e-3);
  ext::SetPosZ(t, 0);
  ext::SetPosXY(t, 11, 22);
  // World (11, 22, 0) less the parent's (10, 20, 30) gives local (1, 2, -30).
  EXPECT_NEAR(t.localPosition().x, 1, 1e-3);
  EXPECT_NEAR(t.localPosition().y, 2, 1e-3);
  EXPECT_NEAR(t.localPosition().z, -30, 1e-3);
  ext::SetLocalScaleX(t, 7);
  ext::SetLocalScaleY(t, 8);
  EXPECT_EQ(t.localScale().x, 7);
  EXPECT_EQ(t.localScale().z, 4);
  // One number sets both x and y here, while z keeps its 4.
  ext::SetLocalScaleXY(t, 0.5f);
  EXPECT_EQ(t.localScale().x, 0.5f);
  EXPECT_EQ(t.localScale().y, 0.5f);
  EXPECT_EQ(t.localScale().z, 4);
  ext::SetLocalRotationZ(t, 45);
  Vector3 e = t.localEulerAngles();
  EXPECT_NEAR(e.x, 10, 1e-3);
  EXPECT_NEAR(e.y, 20, 1e-3);
  EXPECT_NEAR(e.z, 45, 1e-3);

  for (const char* name : {"a", "b", "c"}) eng.CreateObject(name)->SetParent(go, false);
  ext::DestroyAllChildren(t);
  // The count is read after a full frame, when the destruction has been carried out.
  loop.RunFrame();
  EXPECT_EQ(go->childCount(), 0u);
}

}  // namespace
