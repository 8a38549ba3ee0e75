// SkeletonTester: measures a skeleton's animations against a reference skeleton's first one
// (update and late-update time over mTestCount steps) and writes the verdicts into a text.
// A developer tool: it blocks the frame for as long as the measuring takes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Skeleton.h"
#include "platform/engine/ui/Text.h"

struct SkeletonTestReport {
  int64_t updateTime = 0;  // milliseconds
  int64_t lateUpdate = 0;  // milliseconds
  std::string testName;
  // "{0} Update:{1}\n" then "{0} LateUpdate:{1}\n".
  std::string ToString() const;
};

class SkeletonTester : public engine::Cloneable<SkeletonTester> {
 public:
  // Steps per measurement are clamped to this: a count from the scene or a script must not
  // freeze the game for minutes.
  static constexpr int32_t kMaxTestCount = 1'000'000;
  static constexpr float kTimeStep = 0.01f;

  engine::Ref<engine::SkeletonAnimation> standard;
  engine::Ref<engine::SkeletonAnimation> tested;
  engine::Ref<engine::Text> reportText;
  int32_t mTestCount = 10000;

  // Runs the whole comparison; false (logged, the text says why) when a piece is missing.
  bool StartTest();
  // The animation on track 0, looping; mTestCount updates, then as many late updates.
  SkeletonTestReport Measure(engine::SkeletonAnimation& skeleton, const std::string& animation);
  // A tested animation passes unless the reference is faster in either phase.
  static bool Passes(const SkeletonTestReport& reference, const SkeletonTestReport& candidate);

  std::string TypeName() const override { return "SkeletonTester"; }

 private:
  int32_t Steps();
  bool Fail(const std::string& why);

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(standard); map.Remap(tested); map.Remap(reportText); }
};
