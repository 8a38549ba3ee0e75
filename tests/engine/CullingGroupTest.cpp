// Culling groups against orthographic and perspective cameras: visibility changes are reported
// once, as the camera or the spheres move, evaluated by the loop each frame; bad counts and
// disposal inside a handler are safe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/CullingGroup.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using namespace engine;

struct CullingGroupTest : testing::Test {
  gorse::test::EngineHarness h;
  Camera* camera = nullptr;
  std::vector<CullingGroupEvent> events;
  void SetUp() override {
    h.engine().SetScreenSize({1000, 500});  // aspect 2
    SceneObject* o = h.engine().CreateObject("Main Camera");
    camera = o->AddComponent<Camera>();
    o->transform()->SetPosition({0, 0, -10});
  }
  std::shared_ptr<std::vector<BoundingSphere>> Spheres(std::vector<BoundingSphere> s) {
    return std::make_shared<std::vector<BoundingSphere>>(std::move(s));
  }
};

TEST_F(CullingGroupTest, OrthographicVolumeIsABox) {
  camera->orthographic = true;
  camera->orthographicSize = 5;  // 20 x 10 world units
  CullingGroup g;
  g.SetTargetCamera(camera);
  auto s = Spheres({{{0, 0, 0}, 1}, {{11.5f, 0, 0}, 1}, {{10.5f, 0, 0}, 1}, {{0, 6.5f, 0}, 1}, {{0, 0, 995}, 1}, {{0, 0, -11}, 0.5f}});
  g.SetBoundingSpheres(s);
  g.onStateChanged = [&](const CullingGroupEvent& e) { events.push_back(e); };
  g.Evaluate();
  std::vector<bool> visible;
  for (int i = 0; i < 6; ++i) visible.push_back(g.IsVisible(i));
  EXPECT_THAT(visible, testing::ElementsAre(true, false, true, false, false, false));
  ASSERT_EQ(events.size(), 2u);  // only the ones that became visible
  EXPECT_TRUE(events[0].hasBecomeVisible());
  EXPECT_EQ(events[1].index, 2);
  events.clear();
  g.Evaluate();
  EXPECT_TRUE(events.empty());  // nothing changed
}

TEST_F(CullingGroupTest, PerspectiveVisibilityChangesAsTheCameraMoves) {
  camera->fieldOfView = 90;  // half-height = distance, half-width = 2 x distance
  CullingGroup g;
  g.SetTargetCamera(camera);
  auto s = Spheres({{{19, 0, 0}, 0.5f}, {{0, 11, 0}, 0.5f}});
  g.SetBoundingSpheres(s);
  g.onStateChanged = [&](const CullingGroupEvent& e) { events.push_back(e); };
  h.Frames(1);  // the loop evaluates the group
  EXPECT_TRUE(g.IsVisible(0));   // 10 in front: half-width 20
  EXPECT_FALSE(g.IsVisible(1));  // half-height 10 < 11 - 0.5
  camera->transform()->SetPosition({0, 0, -5});
  h.Frames(1);
  EXPECT_FALSE(g.IsVisible(0));  // now 5 in front: half-width 10
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].hasBecomeInvisible());
  EXPECT_EQ(events[1].index, 0);
  // Moving a sphere in the shared array needs no re-registration.
  (*s)[1].position = {0, 1, 0};
  h.Frames(1);
  EXPECT_TRUE(g.IsVisible(1));
  // Behind the camera, until it turns round.
  (*s)[1].position = {0, 0, -20};
  h.Frames(1);
  EXPECT_FALSE(g.IsVisible(1));
  camera->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
  h.Frames(1);
  EXPECT_TRUE(g.IsVisible(1));
}

TEST_F(CullingGroupTest, CountsAreClampedAndDisposalInsideAHandlerIsSafe) {
  CullingGroup g;
  g.SetTargetCamera(camera);
  auto s = Spheres({{{0, 0, 0}, 1}, {{0, 0, 1}, 1}, {{0, 0, 2}, 1}});
  g.SetBoundingSpheres(s);
  g.SetBoundingSphereCount(1000);
  EXPECT_EQ(g.boundingSphereCount(), 3);
  g.SetBoundingSphereCount(-4);
  EXPECT_EQ(g.boundingSphereCount(), 0);
  g.SetBoundingSphereCount(2);
  int calls = 0;
  g.onStateChanged = [&](const CullingGroupEvent&) {
    ++calls;
    g.Dispose();
  };
  g.Evaluate();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(g.disposed());
  EXPECT_FALSE(g.IsVisible(0));
  g.Evaluate();  // nothing after disposal
  EXPECT_EQ(calls, 1);
  s->clear();  // the caller shrinking the array under a live group
  CullingGroup g2;
  g2.SetTargetCamera(camera);
  g2.SetBoundingSpheres(Spheres({{{0, 0, 0}, 1}}));
  g2.Evaluate();
  EXPECT_TRUE(g2.IsVisible(0));
}

TEST_F(CullingGroupTest, DistanceBandsAndAGoneCamera) {
  CullingGroup g;
  g.SetTargetCamera(camera);
  g.SetBoundingSpheres(Spheres({{{0, 0, 0}, 1}, {{0, 0, 50}, 1}}));
  g.SetBoundingDistances({20, 100});
  g.SetDistanceReferencePoint({0, 0, -10});
  g.Evaluate();
  EXPECT_EQ(g.GetDistance(0), 0);
  EXPECT_EQ(g.GetDistance(1), 1);
  size_t live = CullingGroup::liveCount();
  {
    CullingGroup other;
    EXPECT_EQ(CullingGroup::liveCount(), live + 1);
  }
  EXPECT_EQ(CullingGroup::liveCount(), live);
  h.engine().Destroy(camera->sceneObject());
  h.Frames(1);
  EXPECT_EQ(g.targetCamera(), nullptr);
  g.Evaluate();  // no camera: nothing changes
  EXPECT_TRUE(g.IsVisible(0));
}

}  // namespace
