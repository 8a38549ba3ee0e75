// Transforms: local/world conversions through a hierarchy, reparenting, RectTransform layout.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"

namespace {

using engine::Engine;
using engine::Quaternion;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;

// Compares axis by axis with an absolute tolerance of 1e-4, which absorbs the rounding that
// rotations bring in. The tolerance does not grow with the values: above 1024 neighbouring floats
// lie about 1.2e-4 apart, so expected corners such as 1880 have to come out exact.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(TransformTest, WorldPositionComposesParentTranslationRotationAndScale) {
  Engine eng;
  auto* parent = eng.CreateObject("parent");
  auto* child = eng.CreateObject("child", parent);
  parent->transform()->SetLocalPosition({10, 0, 0});
  parent->transform()->SetLocalEulerAngles({0, 0, 90});
  parent->transform()->SetLocalScale({2, 2, 2});
  child->transform()->SetLocalPosition({1, 0, 0});
  // Scale applies first, then rotation, then translation: (1, 0, 0) doubles to (2, 0, 0), turns 90
  // degrees about z into (0, 2, 0), and moves by 10 along x to (10, 2, 0).
  ExpectNear(child->transform()->position(), {10, 2, 0});
  ExpectNear(child->transform()->InverseTransformPoint(child->transform()->position()), {0, 0, 0});
  ExpectNear(child->transform()->lossyScale(), {2, 2, 2});
  ExpectNear(child->transform()->eulerAngles(), {0, 0, 90});
}

TEST(TransformTest, SettingWorldPositionUnderARotatedParent) {
  Engine eng;
  auto* parent = eng.CreateObject("parent");
  auto* child = eng.CreateObject("child", parent);
  parent->transform()->SetLocalPosition({5, 5, 0});
  parent->transform()->SetLocalEulerAngles({0, 90, 0});
  child->transform()->SetPosition({5, 5, -3});
  ExpectNear(child->transform()->position(), {5, 5, -3});
  // The world offset from the parent is (0, 0, -3). A 90 degree turn about y carries +x onto -z,
  // so undoing it gives 3 along local x.
  ExpectNear(child->transform()->localPosition(), {3, 0, 0});
}

TEST(TransformTest, EulerAnglesRoundTrip) {
  for (Vector3 e : {Vector3{10, 20, 30}, Vector3{0, 270, 0}, Vector3{45, 0, 300}, Vector3{90, 30, 0}}) {
    Quaternion q = Quaternion::Euler(e);
    Quaternion back = Quaternion::Euler(q.EulerAngles());
    Vector3 v{1, 2, 3};
    // Compares a rotated vector instead of the angles, since different angle triples, and a
    // quaternion and its negation, can describe the same rotation.
    ExpectNear(q * v, back * v);
  }
}

TEST(TransformTest, ReparentingKeepsWorldPoseOrLocalPose) {
  Engine eng;
  auto* a = eng.CreateObject("a");
  auto* b = eng.CreateObject("b");
  auto* c = eng.CreateObject("c");
  a->transform()->SetLocalPosition({1, 2, 3});
  b->transform()->SetLocalPosition({10, 0, 0});
  b->transform()->SetLocalScale({2, 1, 1});
  c->transform()->SetLocalPosition({4, 4, 4});
  EXPECT_TRUE(a->SetParent(b));
  ExpectNear(a->transform()->position(), {1, 2, 3});
  // The default keeps the world pose, so the local one is recomputed: (1 - 10) / 2 = -4.5 on x,
  // while y and z have a parent scale of 1 and stay.
  ExpectNear(a->transform()->localPosition(), {-4.5f, 2, 3});
  EXPECT_TRUE(c->SetParent(b, false));
  ExpectNear(c->transform()->localPosition(), {4, 4, 4});
  // With false the local pose stays and the world pose moves: 10 + 2 * 4 = 18.
  ExpectNear(c->transform()->position(), {18, 4, 4});
  EXPECT_EQ(b->childCount(), 2u);
  EXPECT_EQ(eng.scenes().activeScene()->rootCount(), 1u);
  EXPECT_FALSE(b->SetParent(a));  // cycle refused
  // A refused call must leave the hierarchy as it was, with b still a root.
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(b->FindChild("c"), c);
  EXPECT_EQ(a->GetSiblingIndex(), 0u);
  // Moving c to the front pushes a, attached first, back to index 1.
  c->SetSiblingIndex(0);
  EXPECT_EQ(b->GetChild(0), c);
}

TEST(TransformTest, RectTransformPlacesByAnchorsInTheParentRect) {
  Engine eng;
  eng.SetScreenSize({1000, 2000});
  auto* canvas = eng.CreateUIObject("canvas");
  RectTransform* root = canvas->rectTransform();
  ASSERT_NE(root, nullptr);
  root->SetAnchorMin({0, 0});
  root->SetAnchorMax({1, 1});
  root->SetSizeDelta({0, 0});
  root->SetAnchoredPosition({0, 0});
  // Full-stretch anchors with a zero size delta take the whole screen. The rect is measured from
  // the pivot, so its corner at minus half the size shows a centred pivot.
  EXPECT_EQ(root->rect(), (engine::Rect{-500, -1000, 1000, 2000}));
  ExpectNear(root->position(), {500, 1000, 0});

  auto* button = eng.CreateUIObject("button", canvas)->rectTransform();
  button->SetAnchorMin({1, 1});  // top-right corner
  button->SetAnchorMax({1, 1});
  button->SetPivot({1, 1});
  button->SetSizeDelta({200, 100});
  button->SetAnchoredPosition({-10, -20});
  auto corners = button->GetWorldCorners();
  // The pivot is the top-right corner, at (1000 - 10, 2000 - 20) = (990, 1980). Taking off the
  // size of 200 by 100 gives (790, 1880) for corner 0; corner 2 is the pivot itself.
  ExpectNear(corners[0], {790, 1880, 0});
  ExpectNear(corners[2], {990, 1980, 0});
  EXPECT_TRUE(button->ContainsScreenPoint({900, 1900}));
  EXPECT_FALSE(button->ContainsScreenPoint({700, 1900}));

  auto* stretch = eng.CreateUIObject("bar", canvas)->rectTransform();
  stretch->SetAnchorMin({0, 0});
  stretch->SetAnchorMax({1, 0});
  stretch->SetPivot({0.5f, 0});
  stretch->SetSizeDelta({-100, 50});
  // The size delta adds to the span between the anchors: 1000 - 100 = 900 across, and 0 + 50 in
  // height, where both anchors sit on the bottom edge.
  EXPECT_EQ(stretch->rect().width, 900);
  EXPECT_EQ(stretch->rect().height, 50);
  stretch->SetSize({400, 60});
  // SetSize takes the final size, not a delta on top of the 1000 wide anchor span.
  EXPECT_EQ(stretch->rect().width, 400);
  ExpectNear(stretch->position(), {500, 0, 0});
  // localPosition and anchoredPosition agree.
  stretch->SetLocalPosition({10, 20, 5});
  // Local position counts from the parent's pivot at (500, 1000), anchored position from the
  // anchor point at (500, 0). The anchor lies 1000 lower, so y becomes 20 + 1000, and z has no
  // part in it.
  EXPECT_EQ(stretch->anchoredPosition(), (Vector2{10, 1020}));
}

TEST(TransformTest, ScaledAndRotatedRectHitTest) {
  Engine eng;
  auto* r = eng.CreateUIObject("r")->rectTransform();
  r->SetAnchoredPosition({0, 0});  // centre of the screen: (540, 960)
  r->SetSizeDelta({100, 20});
  r->SetLocalEulerAngles({0, 0, 90});
  // Turned by 90 degrees, the 100 by 20 rect covers x 530 to 550 and y 910 to 1010. The point
  // (580, 960) would be inside without the turn.
  EXPECT_TRUE(r->ContainsScreenPoint({540, 1000}));
  EXPECT_FALSE(r->ContainsScreenPoint({580, 960}));
  r->SetLocalScale({0.5f, 0.5f, 1});
  // Half scale shrinks the covered range to y 935 to 985, so 1000 drops out and 980 stays in.
  EXPECT_FALSE(r->ContainsScreenPoint({540, 1000}));
  EXPECT_TRUE(r->ContainsScreenPoint({540, 980}));
}

}  // namespace
