/*
 * Times one animation of the standard skeleton, then each animation of the tested one, and
 * collects the figures and verdicts in a single string. StartTest checks its inputs before any
 * measuring, so a refused run changes no animation. Measure does the timing, Passes compares two
 * reports, and Fail handles the refusals. The result goes to the text widget, or to the log when
 * there is none.
 */
#include "devtools/SkeletonTester.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "platform/engine/Log.h"

std::string SkeletonTestReport::ToString() const {
  return fmt::format("{0} Update:{1}\n{0} LateUpdate:{2}\n", testName, updateTime, lateUpdate);
}

// Ties pass, and both phases count: against a reference of 120 and 40 ms, 120 and 40 passes but
// 100 and 41 is rejected.
bool SkeletonTester::Passes(const SkeletonTestReport& reference, const SkeletonTestReport& candidate) {
  return !(reference.updateTime < candidate.updateTime || reference.lateUpdate < candidate.lateUpdate);
}

int32_t SkeletonTester::Steps() {
  // A negative count becomes 0, so the loops in Measure do not run at all.
  int32_t n = std::clamp<int32_t>(mTestCount, 0, kMaxTestCount);
  if (n != mTestCount)
    engine::Log::Warningf("SkeletonTester on \"{}\": {} steps is outside 0..{}; measuring {}", sceneObject()->name(), mTestCount,
                          kMaxTestCount, n);
  return n;
}

SkeletonTestReport SkeletonTester::Measure(engine::SkeletonAnimation& skeleton, const std::string& animation) {
  using Clock = std::chrono::steady_clock;
  // duration_cast truncates, so 12.9 ms is reported as 12 and differences below a millisecond can
  // vanish.
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  SkeletonTestReport report;
  report.testName = animation;
  skeleton.SetAnimation(0, animation, true);
  // Taken before the clock starts, so that a warning about the count is not part of the measured
  // time.
  int32_t n = Steps();
  auto start = Clock::now();
  for (int32_t i = 0; i < n; ++i) skeleton.UpdateAnimation(kTimeStep);
  report.updateTime = ms(Clock::now() - start);
  start = Clock::now();
  for (int32_t i = 0; i < n; ++i) skeleton.LateUpdateMesh();
  report.lateUpdate = ms(Clock::now() - start);
  return report;
}

bool SkeletonTester::Fail(const std::string& why) {
  engine::Log::Errorf("SkeletonTester on \"{}\": {}", sceneObject()->name(), why);
  if (engine::Text* text = reportText.get()) text->text = why;
  return false;
}

bool SkeletonTester::StartTest() {
  engine::SkeletonAnimation* reference = standard.get();
  engine::SkeletonAnimation* candidate = tested.get();
  if (reference == nullptr || candidate == nullptr) return Fail("the standard and the tested skeleton must both be set");
  if (!reference->skeletonData() || reference->skeletonData()->animations.empty())
    return Fail("the standard skeleton has no animation to measure against");
  if (!candidate->skeletonData()) return Fail("the tested skeleton has no skeleton data");

  const std::string stdName = reference->skeletonData()->animations.front().name;
  std::string out = fmt::format("=====STD Animation:{}=====\n", stdName);
  out += "***************************\n";
  SkeletonTestReport stdReport = Measure(*reference, stdName);
  out += stdReport.ToString();
  // A copy of the names: measuring must not depend on the data staying as it was.
  std::vector<std::string> names;
  // A tested skeleton without animations adds no names; the report then holds just the standard's
  // figures and StartTest still returns true.
  for (const auto& clip : candidate->skeletonData()->animations) names.push_back(clip.name);
  for (const std::string& name : names) {
    SkeletonTestReport report = Measure(*candidate, name);
    out += fmt::format("=====Animation:{}=====\n", name);
    out += report.ToString();
    out += Passes(stdReport, report) ? "<color=green>PASS</color>\n" : "<color=red>REJECT</color>\n";
  }
  if (engine::Text* text = reportText.get()) text->text = std::move(out);
  else engine::Log::Info(out);
  return true;
}
