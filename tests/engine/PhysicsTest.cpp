// Ray casts against 3D and 2D colliders: hit records (collider, point, normal, distance),
// nearest first, layer masks, rotated and scaled shapes, rays from inside, and the 3D ray
// against 2D colliders that UI hit tests use.
#include <gtest/gtest.h>

#include "platform/engine/Camera.h"
#include "platform/engine/Physics.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

// Casts rays into small hand-built scenes and compares the hit records with distances worked out
// from the shapes' sizes. A test places colliders through Add, changes shape fields on the
// returned pointer, then calls the static Physics and Physics2D functions. Those take no engine
// argument, so the fixture's harness has to be alive while they run. Vectors are compared
// component by component with a tolerance of 1e-4, since rotated shapes bring rounding error.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

// gtest builds a new fixture for each test, so a test starts with its own harness and without
// another test's colliders.
struct PhysicsTest : testing::Test {
  gorse::test::EngineHarness h;
  template <typename T>
  T* Add(const char* name, Vector3 pos, int layer = 0) {
    SceneObject* o = h.engine().CreateObject(name);
    o->transform()->SetPosition(pos);
    o->SetLayer(layer);
    return o->AddComponent<T>();
  }
};

TEST_F(PhysicsTest, NearestHitWithPointNormalAndDistance) {
  auto* box = Add<BoxCollider>("box", {0, 0, 10});
  box->size = {2, 2, 2};
  auto* sphere = Add<SphereCollider>("sphere", {0, 0, 5});
  sphere->radius = 1;
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
  EXPECT_EQ(hit.collider.get(), sphere);
  // The sphere's centre is at z = 5 with radius 1, so the ray meets its front at 4.
  EXPECT_NEAR(hit.distance, 4, 1e-5);
  ExpectNear(hit.point, {0, 0, 4});
  ExpectNear(hit.normal, {0, 0, -1});
  auto all = Physics::RaycastAll(Ray({0, 0, 0}, {0, 0, 1}));
  ASSERT_EQ(all.size(), 2u);
  // The box was created first but comes second, so the order follows distance. Its near face is at
  // 10 - 1 = 9.
  EXPECT_EQ(all[1].collider.get(), box);
  EXPECT_NEAR(all[1].distance, 9, 1e-5);

  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 3.5f));  // too short
  // The record still held the sphere from the earlier cast; a miss has to clear it, or a caller
  // could act on a stale collider.
  EXPECT_FALSE(hit);
  EXPECT_EQ(hit.distance, 0);
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, -1}), hit));  // behind
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 0}), hit));   // no direction
  sphere->SetEnabled(false);
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
  EXPECT_EQ(hit.collider.get(), box);
}

TEST_F(PhysicsTest, LayerMasksChooseColliders) {
  LayerMask::SetLayerName(8, "World");
  auto* near = Add<SphereCollider>("near", {0, 0, 3}, 8);
  auto* far = Add<SphereCollider>("far", {0, 0, 6}, 0);
  // This sphere is the closest of the three, so the default mask must leave out layer 2 for the
  // next cast to reach "near".
  auto* ignored = Add<SphereCollider>("ignored", {0, 0, 1}, 2);  // "Ignore Raycast"
  (void)ignored;
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
  EXPECT_EQ(hit.collider.get(), near);
  // The mask holds one bit per layer: 1u << 0 admits layer 0 alone, so the ray passes the nearer
  // sphere on layer 8.
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, kInfinity, 1u << 0));
  EXPECT_EQ(hit.collider.get(), far);
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, kInfinity, 0));
  // The "near" sphere is on this layer and centred on the 2D origin, yet a 2D query does not
  // report 3D colliders.
  EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, kInfinity, LayerMask::GetMask({"World"})).collider.get(), nullptr);
}

TEST_F(PhysicsTest, RotatedAndScaledBoxes) {
  auto* box = Add<BoxCollider>("box", {5, 0, 0});
  box->transform()->SetLocalScale({4, 1, 1});                          // 4 long along its own x
  box->transform()->SetRotation(Quaternion::Euler(0, 0, 90));         // ... which now points along y
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {1, 0, 0}), hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4);  // half its thickness, 0.5, before the centre
  ExpectNear(hit.normal, {-1, 0, 0});
  ASSERT_TRUE(Physics::Raycast(Ray({5, -10, 0}, {0, 1, 0}), hit));
  EXPECT_NEAR(hit.distance, 8, 1e-4);  // its long side: 2 below the centre
  ASSERT_TRUE(Physics::Raycast(Ray({5, 0, 0}, {1, 0, 0}), hit));  // from inside
  // A start inside the box counts as a hit at once, not at the exit face 0.5 further on.
  EXPECT_EQ(hit.distance, 0);
}

TEST_F(PhysicsTest, TwoDimensionalCasts) {
  auto* box = Add<BoxCollider2D>("box", {4, 0, 0});
  box->size = {2, 2};
  auto* circle = Add<CircleCollider2D>("circle", {0, 5, 0});
  circle->radius = 1;
  RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), box);
  EXPECT_NEAR(hit.distance, 3, 1e-5);
  EXPECT_NEAR(hit.normal.x, -1, 1e-5);
  // The fraction is distance over maximum length: 3 / 6 = 0.5.
  EXPECT_NEAR(Physics2D::Raycast({0, 0}, {1, 0}, 6).fraction, 0.5f, 1e-5);
  // The direction has length 2, but the hit still lies on the circle's lower edge, 5 - 1 = 4.
  hit = Physics2D::Raycast({0, 0}, {0, 2});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), circle);
  EXPECT_NEAR(hit.point.y, 4, 1e-5);
  EXPECT_FALSE(Physics2D::Raycast({0, 0}, {-1, 0}));
  EXPECT_FALSE(Physics2D::Raycast({0, 0}, {0, 0}));
  hit = Physics2D::Raycast({4.5f, 0.5f}, {1, 0});  // starts inside
  EXPECT_EQ(hit.collider.get(), box);
  EXPECT_EQ(hit.distance, 0);
  // The circle has centre y = 5 and radius 1: 5.9 is 0.9 away and inside, 6.1 is 1.1 away and
  // outside.
  EXPECT_EQ(Physics2D::OverlapPoint({0, 5.9f}), circle);
  EXPECT_EQ(Physics2D::OverlapPoint({0, 6.1f}), nullptr);
  EXPECT_TRUE(Physics2D::Simulate(0.01f));
  EXPECT_FALSE(Physics2D::Simulate(-1));
}

TEST_F(PhysicsTest, ScreenRaysAgainst2DColliders) {
  h.engine().SetScreenSize({1000, 1000});
  SceneObject* camObj = h.engine().CreateObject("cam");
  auto* cam = camObj->AddComponent<Camera>();
  cam->orthographic = true;
  // The size is half the visible height, so 10 world units span 1000 pixels and pixel 700 maps to
  // (700 - 500) / 100 = 2.
  cam->orthographicSize = 5;
  camObj->transform()->SetPosition({0, 0, -10});
  auto* box = Add<BoxCollider2D>("button", {2, 2, 0});
  Ray ray = ScreenPointToRay(*cam, {700, 700});  // world (2, 2)
  RaycastHit2D hit = Physics2D::GetRayIntersection(ray);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), box);
  EXPECT_NEAR(hit.point.x, 2, 1e-4);
  // The ray starts on the near plane, not at the camera, so the distance to z = 0 is shorter by
  // nearClipPlane.
  EXPECT_NEAR(hit.distance, 10 - cam->nearClipPlane, 1e-3);
  EXPECT_FALSE(Physics2D::GetRayIntersection(ScreenPointToRay(*cam, {100, 100})));
  EXPECT_FALSE(Physics2D::GetRayIntersection(ray, 5));  // stops before the plane
  cam->orthographic = false;
  // At 90 degrees the half-height equals the distance, 10 at the collider's plane, so pixel 600
  // lands at 0.2 * 10 = 2.
  cam->fieldOfView = 90;
  hit = Physics2D::GetRayIntersection(ScreenPointToRay(*cam, {600, 600}));  // 0.2 of half-size 10
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit.point.x, 2, 1e-3);
}

}  // namespace
