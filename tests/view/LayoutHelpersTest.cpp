// The layout, raycast and object helpers on a real engine: screen fitting for several aspects,
// hit records (layer masks, lengths, nearest first, records that outlive their collider), the
// UI hit-test filter over 2D colliders, the turning slot button, the animator that closes on
// leaving its state, and the scene-object housekeeping operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/engine/Animator.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Physics.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Texture.h"
#include "platform/engine/ui/Graphics.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/AnimatorClose.h"
#include "view/ButtonSizeFitter.h"
#include "view/MoSlotButton.h"
#include "view/ObjectDestroyer.h"
#include "view/RaycastFilter.h"
#include "view/RaycastWithHit.h"
#include "view/SceneObjectExt.h"
#include "view/ScreenFitter.h"

namespace {

using namespace engine;
using view::RaycastWithHit;

// Each test gets a fresh harness and builds its scene by hand: objects, then components, then the
// calls under test. AddConfigured is for components that read their fields on waking, MakeCamera
// for anything that needs the tagged main camera, and Collider for the raycast targets; FilterTest
// extends the fixture with a canvas, a panel and a board. Destruction takes effect at the end of a
// frame, so tests that destroy something run h.Frames before they look at the result. The objects
// and components belong to the engine, and a test that outlives one of them watches it through a
// Ref, which then reads as null.
struct LayoutTest : testing::Test {
  gorse::test::EngineHarness h;
  Engine& e() { return h.engine(); }
  // A component whose scene fields are set before it wakes, as a scene load does.
  template <typename T, typename F>
  T* AddConfigured(SceneObject* o, F configure) {
    // The object is switched off first so that adding the component does not wake it. The
    // component wakes when the object is switched on again, after configure has filled the fields;
    // added to an active object, it would wake with its defaults and the fitter would have no
    // camera or scalers to fit.
    o->SetActive(false);
    T* c = o->AddComponent<T>();
    configure(*c);
    o->SetActive(true);
    return c;
  }
  Camera* MakeCamera(bool orthographic = true) {
    SceneObject* o = e().CreateObject("Main Camera");
    o->SetTag("MainCamera");
    auto* cam = o->AddComponent<Camera>();
    cam->orthographic = orthographic;
    // Deliberately not the 4.8 that the fitter sets, so a fitter that did nothing would fail the
    // checks on this field. It also gives the filter tests their scale: 5 is half the visible
    // height, so 10 world units fill the screen from top to bottom.
    cam->orthographicSize = 5;
    o->transform()->SetPosition({0, 0, -10});
    return cam;
  }
  template <typename T>
  T* Collider(const char* name, Vector3 pos, int layer = 0) {
    // The position and layer are set before the collider is added, so it starts out where the rays
    // expect it. Its size stays at the default unless the test changes it afterwards.
    SceneObject* o = e().CreateObject(name);
    o->transform()->SetPosition(pos);
    o->SetLayer(layer);
    return o->AddComponent<T>();
  }
};

// Maps the angle from 0..360 to -180..180, so that a turn of -90, which reads as 270, can be
// compared as -90. Exactly 180 stays 180, which is why checks near the half turn compare through
// std::remainder instead.
float ZAngle(Quaternion q) {
  float z = q.EulerAngles().z;
  return z > 180 ? z - 360 : z;
}

TEST_F(LayoutTest, ScreenFitterGoldenAspects) {
  struct Case {
    int width, height;
    float referenceWidth;
  } cases[] = {{1080, 1920, 540}, {1920, 1080, 1706.6667f}, {750, 1334, 539.7301f}, {1125, 2436, 443.3498f}, {1000, 1000, 960}};
  // The reference height is fixed at 960 and the width follows the screen's aspect: 1080 / 1920 *
  // 960 = 540, and 1920 / 1080 * 960 = 1706.67. The cases run in one engine and earlier objects
  // stay alive, so each fitter is handed its own camera and scalers instead of searching for them.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    e().SetScreenSize({float(c.width), float(c.height)});
    Camera* cam = MakeCamera();
    SceneObject* ui = e().CreateUIObject("Canvas");
    ui->AddComponent<Canvas>();
    auto* a = ui->AddComponent<CanvasScaler>();
    auto* b = e().CreateUIObject("Canvas2")->AddComponent<CanvasScaler>();
    AddConfigured<view::ScreenFitter>(e().CreateObject("fitter"), [&](view::ScreenFitter& f) {
      f.mainCamera = cam;
      f.canvasScaler = std::vector<Ref<CanvasScaler>>{a, b};
    });
    EXPECT_FLOAT_EQ(cam->orthographicSize, 4.8f);
    // Both scalers are checked because the fitter has to go through the whole array, not only its
    // first entry.
    for (CanvasScaler* s : {a, b}) {
      EXPECT_NEAR(s->referenceResolution.x, c.referenceWidth, 1e-3);
      EXPECT_FLOAT_EQ(s->referenceResolution.y, 960);
    }
  }
}

TEST_F(LayoutTest, ScreenFitterWithMissingPiecesAndAZeroHeightScreen) {
  // No camera, no array: nothing to do, nothing logged.
  AddConfigured<view::ScreenFitter>(e().CreateObject("empty"), [](view::ScreenFitter&) {});
  EXPECT_TRUE(h.texts(LogLevel::Warning).empty());
  // A destroyed scaler in the array is skipped; the others are fitted.
  // The handle is taken while the scaler lives, as a script or a field would hold it.
  Ref<CanvasScaler> gone = e().CreateUIObject("gone")->AddComponent<CanvasScaler>();
  auto* kept = e().CreateUIObject("kept")->AddComponent<CanvasScaler>();
  // Destruction is deferred, so a frame must run before the handle reads as null. The assertion
  // after it makes sure that the next call really meets a dead entry.
  e().Destroy(gone->sceneObject());
  h.Frames(1);
  ASSERT_EQ(gone.get(), nullptr);
  // The array mixes a destroyed scaler, a null one and a live one, with the live one last, so
  // stopping at the first gap would leave it unfitted. The camera is null too. An aspect of 0.5
  // gives 0.5 * 960 = 480.
  view::ScreenFitter::FitScreen(0.5f, nullptr, std::vector<Ref<CanvasScaler>>{gone, nullptr, kept});
  EXPECT_FLOAT_EQ(kept->referenceResolution.x, 480);
  // Height 0 (and NaN, negative) would divide by zero: scalers keep their reference, the
  // camera is still fitted.
  Camera* cam = MakeCamera();
  // Infinity is in the list because it is what a positive width over a zero height gives. Both
  // fields are reset on each pass, so a value left by the previous pass cannot satisfy the checks.
  for (float bad : {0.f, -1.f, std::nanf(""), INFINITY}) {
    kept->referenceResolution = {1080, 1920};
    cam->orthographicSize = 5;
    view::ScreenFitter::FitScreen(bad, cam, std::vector<Ref<CanvasScaler>>{kept});
    EXPECT_FLOAT_EQ(kept->referenceResolution.x, 1080);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 4.8f);
  }
  // The same rule through the component: 1080 / 0 is no usable aspect, so the scaler keeps the
  // 1080 from the last pass of the loop. This fitter has no camera set.
  e().SetScreenSize({1080, 0});
  AddConfigured<view::ScreenFitter>(e().CreateObject("flat"), [&](view::ScreenFitter& f) {
    f.canvasScaler = std::vector<Ref<CanvasScaler>>{kept};
  });
  EXPECT_FLOAT_EQ(kept->referenceResolution.x, 1080);
  EXPECT_TRUE(h.Logged("is not a positive number"));
}

TEST_F(LayoutTest, RaycastHitRecordsNearestFirstWithMasksAndLengths) {
  LayerMask::SetLayerName(9, "Units");
  auto* far = Collider<SphereCollider>("far", {0, 0, 8}, 9);
  auto* near = Collider<SphereCollider>("near", {0, 0, 4}, 0);
  // With radius 1, the spheres at z = 4 and z = 8 are first met at 3 and 7, which are the
  // distances the cases below turn on.
  far->radius = near->radius = 1;
  auto* ignored = Collider<BoxCollider>("ignored", {0, 0, 2}, 2);  // "Ignore Raycast"
  (void)ignored;
  Ray forward({0, 0, 0}, {0, 0, 1});

  // The plain call passes over the box in layer 2, although it stands in front of both spheres,
  // and returns the nearer sphere. The normal points back along the ray, hence -1.
  RaycastHit hit = RaycastWithHit::Raycast(forward);
  EXPECT_EQ(hit.collider.get(), near);
  EXPECT_NEAR(hit.distance, 3, 1e-5);
  EXPECT_NEAR(hit.point.z, 3, 1e-5);
  EXPECT_NEAR(hit.normal.z, -1, 1e-5);

  uint32_t units = LayerMask::GetMask({"Units"});
  struct Case {
    float length;
    uint32_t mask;
    const engine::Collider* want;
  } cases[] = {
      {kInfinity, units, far}, {6.5f, units, nullptr}, {7, units, far}, {2.9f, LayerMask::kEverything, ignored},
      {kInfinity, 0, nullptr}, {0, LayerMask::kEverything, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " mask " << c.mask);
    RaycastHit r = RaycastWithHit::RaycastWithLengthAndLayerMask(forward, c.length, c.mask);
    EXPECT_EQ(r.collider.get(), c.want);
    if (!c.want) {  // nothing hit: an all-zero record
      EXPECT_EQ(r.distance, 0);
      EXPECT_EQ(r.point.x + r.point.y + r.point.z, 0);
    }
  }
  // A record kept past its collider's destruction names no collider (it never dangles).
  RaycastHit kept = RaycastWithHit::Raycast(forward);
  // The record was taken while the near sphere was alive. Afterwards it converts to false as well
  // as holding a null collider, and a new ray reaches the far sphere that was hidden behind.
  e().Destroy(near->sceneObject());
  h.Frames(1);
  EXPECT_EQ(kept.collider.get(), nullptr);
  EXPECT_FALSE(kept);
  EXPECT_EQ(RaycastWithHit::Raycast(forward).collider.get(), far);
}

TEST_F(LayoutTest, Raycast2DAndTheRayAgainst2DColliders) {
  LayerMask::SetLayerName(10, "Ground");
  auto* wall = Collider<BoxCollider2D>("wall", {5, 0, 0}, 0);
  auto* ground = Collider<CircleCollider2D>("ground", {10, 0, 3}, 10);
  ground->radius = 1;
  // The ray along y = 0 meets the wall before the circle. The wall is centred on x = 5 and is 1
  // wide, so its near edge is at 4.5.
  RaycastHit2D hit = RaycastWithHit::Raycast2D({0, 0}, {1, 0});
  EXPECT_EQ(hit.collider.get(), wall);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-5);
  EXPECT_NEAR(hit.point.x, 4.5f, 1e-5);
  EXPECT_FALSE(RaycastWithHit::Raycast2D({0, 0}, {0, 0}));  // no direction, no hit

  // Down the Z axis from the camera side: the wall's plane comes first, then the ground's.
  Ray atWall({5, 0, -10}, {0, 0, 1}), atGround({10, 0, -10}, {0, 0, 1});
  EXPECT_EQ(RaycastWithHit::Raycast2DWithLengthAndLayerMask(atWall, kInfinity, LayerMask::kEverything).collider.get(), wall);
  EXPECT_EQ(RaycastWithHit::Raycast2DWithLengthAndLayerMask(atGround, kInfinity, LayerMask::GetMask({"Ground"})).collider.get(),
            ground);
  EXPECT_NEAR(RaycastWithHit::Raycast2DWithLengthAndLayerMask(atGround, kInfinity, LayerMask::kEverything).distance, 13, 1e-4);
  EXPECT_FALSE(RaycastWithHit::Raycast2DWithLengthAndLayerMask(atGround, 12, LayerMask::kEverything));  // too short
  // The ray at x = 5 crosses the wall only, since the circle covers x from 9 to 11. With the wall
  // masked out nothing is left to hit.
  EXPECT_FALSE(RaycastWithHit::Raycast2DWithLengthAndLayerMask(atWall, kInfinity, LayerMask::GetMask({"Ground"})));
}

// Puts a 2D collider and a UI graphic on the same spot, the centre of the screen, so that one
// pointer position tests both. The filter sits on the same object as the graphic whose hits it
// decides.
struct FilterTest : LayoutTest {
  Image* graphic = nullptr;
  view::RaycastFilter* filter = nullptr;
  Canvas* canvas = nullptr;
  void SetUp() override {
    e().SetScreenSize({1000, 1000});
    MakeCamera();
    LayerMask::SetLayerName(11, "Board");
    auto* board = Collider<BoxCollider2D>("board", {0, 0, 0}, 11);  // under the screen's centre
    board->size = {2, 2};
    SceneObject* root = e().CreateUIObject("Canvas");
    canvas = root->AddComponent<Canvas>();
    SceneObject* panel = e().CreateUIObject("Panel", root);
    graphic = panel->AddComponent<Image>();
    filter = panel->AddComponent<view::RaycastFilter>();
  }
  // Goes through the event system, so it tests the graphic's own rectangle and the filter
  // together, whereas the direct IsRaycastLocationValid calls test the filter alone.
  bool Hits(Vector2 p) { return !e().events().RaycastAll(p).empty(); }
};

TEST_F(FilterTest, PointerOverAColliderOfTheLayerPassesThrough) {
  filter->FilterLayerName = "Board";
  // An overlay canvas has no event camera: every position is valid.
  EXPECT_TRUE(Hits({500, 500}));
  // Switching the mode gives the hit test a camera, and only then can the filter look for
  // colliders under the pointer. The same position that was accepted above is now refused.
  canvas->renderMode = RenderMode::ScreenSpaceCamera;
  EXPECT_FALSE(Hits({500, 500}));                                       // the board lies under the pointer
  EXPECT_FALSE(filter->IsRaycastLocationValid({500, 500}, Camera::main()));
  // With no camera there is no way from the screen position into the world, so the position is
  // accepted even though the board lies there.
  EXPECT_TRUE(filter->IsRaycastLocationValid({500, 500}, nullptr));
  // 1 world unit is 100 pixels here: the board covers 400..600, the graphic 450..550.
  EXPECT_TRUE(filter->IsRaycastLocationValid({700, 500}, Camera::main()));
  // The board is in another layer, so it no longer counts and the graphic takes the pointer again.
  filter->FilterLayerName = "Default";
  EXPECT_TRUE(Hits({500, 500}));
}

TEST_F(FilterTest, AnEmptyOrUnknownLayerNameAcceptsEveryPosition) {
  canvas->renderMode = RenderMode::ScreenSpaceCamera;
  // Neither name selects a layer, so no collider can block. The pointer is right over the board,
  // which would be refused if such a name were read as every layer.
  for (const char* name : {"", "No Such Layer"}) {
    filter->FilterLayerName = name;
    EXPECT_TRUE(Hits({500, 500})) << name;
    EXPECT_TRUE(filter->IsRaycastLocationValid({500, 500}, Camera::main())) << name;
  }
}

TEST_F(LayoutTest, SlotButtonTurnsWhileItsIconStaysUpright) {
  SceneObject* button = e().CreateUIObject("slot");
  SceneObject* iconObject = e().CreateUIObject("icon", button);
  auto* icon = iconObject->AddComponent<Image>();
  // m_iconTransform is not set here: the button derives it from the icon when it wakes, and turns
  // to initDirection at the same moment.
  auto* slot = AddConfigured<view::MoSlotButton>(button, [&](view::MoSlotButton& b) {
    b.m_transform = button->rectTransform();
    b.icon = icon;
    b.initDirection = view::MoSlotButtonDirection::Down;
  });
  EXPECT_EQ(slot->m_iconTransform.get(), iconObject->rectTransform());
  EXPECT_NEAR(ZAngle(button->transform()->rotation()), -90, 1e-3);
  EXPECT_NEAR(ZAngle(iconObject->transform()->localRotation()), 90, 1e-3);
  EXPECT_NEAR(ZAngle(iconObject->transform()->rotation()), 0, 1e-3);  // upright on screen

  // Each step turns the button by -45 degrees and its icon by +45 in local terms, so the two
  // cancel on screen. For d = 5 the button is at -225, which ZAngle reads as 135; the difference
  // of 360 counts as 0 through std::remainder.
  for (int d = 0; d < 8; ++d) {
    slot->SetDirection(static_cast<view::MoSlotButtonDirection>(d));
    float want = -45.f * d;
    EXPECT_NEAR(std::remainder(ZAngle(button->transform()->rotation()) - want, 360.f), 0, 1e-3) << d;
    EXPECT_NEAR(std::remainder(ZAngle(iconObject->transform()->localRotation()) + want, 360.f), 0, 1e-3) << d;
    EXPECT_NEAR(std::remainder(ZAngle(iconObject->transform()->rotation()), 360.f), 0, 1e-3) << d;
  }
  slot->SetAngle(NAN);  // refused, pose kept
  // The loop ended at d = 7, so the button must still be at -315; it reads as 45, and 45 + 315 is
  // a full turn. Had NaN been let into the rotation, this comparison would fail.
  EXPECT_NEAR(std::remainder(ZAngle(button->transform()->rotation()) + 315, 360.f), 0, 1e-3);

  auto sprite = std::make_shared<Sprite>(Sprite{"gem", 64, 48});
  slot->SetIcon(sprite);
  // Setting the icon also resizes its rectangle to the sprite's own 64 by 48. The two sides differ
  // so that swapping them would show.
  EXPECT_EQ(icon->sprite, sprite);
  EXPECT_FLOAT_EQ(iconObject->rectTransform()->sizeDelta().x, 64);
  EXPECT_FLOAT_EQ(iconObject->rectTransform()->sizeDelta().y, 48);
}

TEST_F(LayoutTest, SlotButtonWithoutItsRectanglesTurnsItself) {
  SceneObject* button = e().CreateUIObject("bare");
  // With m_transform left empty the button falls back to its own transform, and without an icon
  // SetIcon logs a message instead of failing.
  auto* slot = AddConfigured<view::MoSlotButton>(button, [](view::MoSlotButton& b) { b.initDirection = view::MoSlotButtonDirection::Up; });
  EXPECT_NEAR(ZAngle(button->transform()->rotation()), 90, 1e-3);  // -270 is +90
  slot->SetIcon(std::make_shared<Sprite>(Sprite{"gem", 10, 10}));
  EXPECT_TRUE(h.Logged("no icon to show the sprite on"));
}

TEST_F(LayoutTest, ButtonSizeFitterHoldsItsRectanglesAndCopiesWithTheObject) {
  SceneObject* button = e().CreateUIObject("button");
  SceneObject* content = e().CreateUIObject("content", button);
  auto* fitter = button->AddComponent<view::ButtonSizeFitter>();
  fitter->rectTransform = button->rectTransform();
  fitter->contentRectTransform = content->rectTransform();
  // References that point inside the copied object are redirected to the matching parts of the
  // copy. The rest of the test depends on this: destroying the original's content must leave the
  // copy's rectangle alive.
  SceneObject* copy = e().Instantiate(*button);
  auto* copied = copy->GetComponent<view::ButtonSizeFitter>();
  ASSERT_NE(copied, nullptr);
  // The copy pairs its own rectangles, not the original's.
  EXPECT_EQ(copied->rectTransform.get(), copy->rectTransform());
  EXPECT_EQ(copied->contentRectTransform.get(), copy->GetChild(0)->rectTransform());
  e().Destroy(content);
  h.Frames(1);
  EXPECT_EQ(fitter->contentRectTransform.get(), nullptr);  // a destroyed content reads as absent
  EXPECT_NE(copied->contentRectTransform.get(), nullptr);
}

TEST_F(LayoutTest, AnimatorCloseDisablesTheAnimatorWhenItsStateIsLeft) {
  SceneObject* panel = e().CreateObject("panel");
  // The states have to be in place before the animator wakes, because waking enters the first one.
  // "open" lasts 0.1 s and leads to "idle", and carries the close behaviour; "idle" loops and has
  // none.
  panel->SetActive(false);
  auto* animator = panel->AddComponent<Animator>();
  auto close = std::make_shared<view::AnimatorClose>();
  animator->states = {{"open", 0.1f, false, "idle", {close}}, {"idle", 1, true, "", {}}};
  panel->SetActive(true);  // entering "open" does nothing to the animator
  EXPECT_TRUE(animator->enabled());
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo().IsName("open"));
  h.Frames(4);  // 0.08 s of 0.1
  EXPECT_TRUE(animator->enabled());
  // Six frames make 0.12 s, past the 0.1 s of "open". The animator still arrives in "idle" before
  // it stops, so the state reads as "idle" while the component is disabled.
  h.Frames(2);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo().IsName("idle"));
  EXPECT_FALSE(animator->enabled());
  float t = animator->GetCurrentAnimatorStateInfo().normalizedTime;
  h.Frames(3);
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo().normalizedTime, t);  // no longer advancing
  // Left by an explicit Play as well.
  animator->SetEnabled(true);
  animator->Play("open");
  animator->Play("idle");
  EXPECT_FALSE(animator->enabled());
}

TEST_F(LayoutTest, ObjectDestroyerDestroysItsObjectAtTheEndOfTheFrame) {
  SceneObject* target = e().CreateObject("popup");
  auto* destroyer = e().CreateObject("button")->AddComponent<view::ObjectDestroyer>();
  destroyer->DestroyObject();  // unset: nothing
  destroyer->obj = target;
  Ref<SceneObject> ref(target);
  // The target stays alive until the frame ends, so code that runs later in the same frame can
  // still use it. After that the component's own reference reads as null, and a further call does
  // nothing.
  destroyer->DestroyObject();
  EXPECT_NE(ref.get(), nullptr);
  h.Frames(1);
  EXPECT_EQ(ref.get(), nullptr);
  destroyer->DestroyObject();  // already gone: nothing
  EXPECT_TRUE(h.errors().empty());
}

TEST_F(LayoutTest, SceneObjectExtensions) {
  namespace ext = view::SceneObjectExt;
  SceneObject* parent = e().CreateObject("list");
  parent->transform()->SetPosition({100, 0, 0});
  std::vector<Ref<SceneObject>> kids;
  for (int i = 0; i < 5; ++i) {
    SceneObject* c = e().CreateObject("item" + std::to_string(i), parent);
    c->transform()->SetLocalPosition({float(i), 0, 0});
    kids.emplace_back(c);
  }
  // The children are detached at once but destroyed later. Detaching keeps their local values, so
  // item3 stays at local x = 3 and its world x drops from 103 to 3 as the parent's offset goes.
  EXPECT_EQ(ext::RemoveChildren(*parent), 5u);
  EXPECT_EQ(parent->childCount(), 0u);  // gone from the parent at once
  ASSERT_NE(kids[3].get(), nullptr);    // destroyed only at the end of the frame
  EXPECT_FLOAT_EQ(kids[3]->transform()->localPosition().x, 3);  // local values kept
  EXPECT_FALSE(ext::IsNull(Ref<Object>(kids[3].get())));
  h.Frames(1);
  for (auto& k : kids) EXPECT_TRUE(ext::IsNull(Ref<Object>(k.get())));
  EXPECT_TRUE(ext::IsNull(Ref<Object>()));
  EXPECT_EQ(ext::RemoveChildren(*parent), 0u);

  ext::SetPos(*parent, 1, 2, 3);
  EXPECT_FLOAT_EQ(ext::GetPos(*parent).y, 2);
  SceneObject* other = e().CreateObject("other");
  other->transform()->SetLocalScale({2, 2, 2});
  ext::SetLocalRotation(*other->transform(), 0, 0, 30);
  SceneObject* follower = e().CreateObject("follower");
  // The last argument decides whether the scale is copied too: with false the follower takes the
  // 30 degree turn but keeps scale 1, with true it also takes the 2.
  ext::SetTransform(*follower->transform(), *other->transform(), false);
  EXPECT_NEAR(ZAngle(follower->transform()->rotation()), 30, 1e-3);
  EXPECT_FLOAT_EQ(follower->transform()->localScale().x, 1);
  ext::SetTransform(*follower->transform(), *other->transform(), true);
  EXPECT_FLOAT_EQ(follower->transform()->localScale().x, 2);
  ext::SetPosition(*follower->transform(), 7, 8, 9);
  ext::SetLocalScale(*follower->transform(), 3, 4, 5);
  EXPECT_FLOAT_EQ(follower->transform()->position().z, 9);
  EXPECT_FLOAT_EQ(follower->transform()->localScale().y, 4);

  // The Ref is taken before the call, since the raw pointer must not be used once the frame has
  // run.
  Ref<Object> self(follower);
  ext::RemoveSelf(follower);
  ext::RemoveSelf(nullptr);
  h.Frames(1);
  EXPECT_TRUE(ext::IsNull(self));

  auto tex = Texture2D::Create(3, 2, "swatch");
  // In a 3 by 2 texture, (2, 1) is the last pixel of the last row, so a swapped axis or a flipped
  // row in the round trip would put the colour elsewhere. PNG is lossless, so the value must come
  // back exactly.
  tex->SetPixel32(2, 1, {10, 20, 30, 255});
  tex->Apply();
  std::string png = ext::EncodeToPNGData(tex.get());
  auto back = Texture2D::FromPng(std::as_bytes(std::span(png)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width(), 3);
  EXPECT_EQ(back->GetPixel32(2, 1).g, 20);
  EXPECT_TRUE(ext::EncodeToPNGData(nullptr).empty());
  EXPECT_TRUE(h.Logged("no texture to encode"));
}

}  // namespace
