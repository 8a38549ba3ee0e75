// ScrollRect movement types: a drag past the bounds (held by Clamped, rubber-banded by Elastic),
// the spring back after letting go, a glide that runs past a bound and comes back, all
// reproducible frame for frame under a fixed step.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/Loop.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"

namespace {

using namespace engine;

// A 500 x 500 viewport over content 2000 high: it scrolls by 0..1500 (anchored y).
struct ScrollScene {
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.02}};
  ScrollRect* scroll = nullptr;
  RectTransform* content = nullptr;

  explicit ScrollScene(MovementType type) {
    SceneObject* view = eng.CreateUIObject("view");
    view->rectTransform()->SetSizeDelta({500, 500});
    SceneObject* c = eng.CreateUIObject("content", view);
    content = c->rectTransform();
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, 2000});
    scroll = view->AddComponent<ScrollRect>();
    scroll->SetContent(content);
    scroll->movementType = type;
    loop.RunFrame();  // a frame's time for the drag's velocity
  }
  float y() const { return content->anchoredPosition().y; }
  // One drag event of dy (screen units) this frame, then the frame.
  void Drag(float dy) {
    PointerEventData d;
    d.delta = {0, dy};
    scroll->OnDrag(d);
    loop.RunFrame();
  }
  void Begin() {
    PointerEventData d;
    scroll->OnBeginDrag(d);
  }
  void End() {
    PointerEventData d;
    scroll->OnEndDrag(d);
  }
  // y after each of n frames.
  std::vector<float> Run(int n) {
    std::vector<float> ys;
    for (int i = 0; i < n; ++i) {
      loop.RunFrame();
      ys.push_back(y());
    }
    return ys;
  }
};

float Rubber(float over, float size) { return (1 - 1 / (over * 0.55f / size + 1)) * size; }

TEST(ScrollRectTest, DragPastTheTopIsHeldOrRubberBandedByMovementType) {
  struct Case {
    MovementType type;
    float pulled;  // how far below the top the content shows after a 300-unit pull
  };
  for (const Case& c : {Case{MovementType::Clamped, 0}, Case{MovementType::Unrestricted, 300},
                        Case{MovementType::Elastic, Rubber(300, 500)}}) {
    ScrollScene s(c.type);
    s.Begin();
    s.Drag(-100);
    s.Drag(-200);
    EXPECT_NEAR(s.y(), -c.pulled, 1e-3) << static_cast<int>(c.type);
    if (c.type == MovementType::Elastic) {
      EXPECT_GT(c.pulled, 100);
      EXPECT_LT(c.pulled, 300);
    }
  }
}

TEST(ScrollRectTest, ElasticSpringsBackToTheBoundAfterRelease) {
  std::vector<float> ys;
  {
    ScrollScene s(MovementType::Elastic);
    s.Begin();
    s.Drag(-300);
    auto held = s.Run(3);  // the finger holds still: the content stays pulled
    EXPECT_FLOAT_EQ(held.back(), -Rubber(300, 500));
    s.End();
    ys = s.Run(60);
    EXPECT_EQ(s.scroll->velocity().y, 0.f);
  }
  for (size_t i = 1; i < ys.size(); ++i) EXPECT_GE(ys[i], ys[i - 1]) << "frame " << i;
  EXPECT_LE(*std::max_element(ys.begin(), ys.end()), 0.01f) << "no bounce past the bound";
  EXPECT_GT(ys[9], -Rubber(300, 500) / 5) << "most of the way back in 0.2 s at elasticity 0.1";
  EXPECT_NEAR(ys.back(), 0.f, 0.01f);
  EXPECT_EQ(ys.back(), ys[ys.size() - 2]) << "settled";

  // A longer elasticity takes longer; the same steps give the same path (one engine at a time).
  auto path = [](float elasticity) {
    ScrollScene t(MovementType::Elastic);
    t.scroll->elasticity = elasticity;
    t.Begin();
    t.Drag(-300);
    t.End();
    return t.Run(60);
  };
  std::vector<float> slow = path(0.5f);
  EXPECT_EQ(path(0.5f), slow);
  EXPECT_LT(slow[9], ys[9]);
}

TEST(ScrollRectTest, ElasticGlideRunsPastTheBottomAndComesBack) {
  {
    ScrollScene s(MovementType::Elastic);
    s.scroll->SetNormalizedPosition({0, 0.1f});  // 1350 of 1500
    s.scroll->SetVelocity({0, 10'000});
    auto ys = s.Run(120);
    float furthest = *std::max_element(ys.begin(), ys.end());
    EXPECT_GT(furthest, 1500);
    EXPECT_LT(furthest, 1500 + 500);
    EXPECT_NEAR(ys.back(), 1500.f, 0.01f);
    EXPECT_EQ(ys.back(), ys[ys.size() - 2]) << "settled";
    EXPECT_EQ(s.scroll->velocity().y, 0.f);
    EXPECT_NEAR(s.scroll->normalizedPosition().y, 0, 1e-5);
  }
  // Clamped stops at the bound at once.
  ScrollScene c(MovementType::Clamped);
  c.scroll->SetNormalizedPosition({0, 0.1f});
  c.scroll->SetVelocity({0, 10'000});
  auto cs = c.Run(120);
  EXPECT_NEAR(*std::max_element(cs.begin(), cs.end()), 1500.f, 1e-3);
}

}  // namespace
