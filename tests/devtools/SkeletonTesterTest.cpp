// The skeleton benchmark: the report's lines for the reference and every tested animation in
// order, the pass/reject rule, missing pieces and step counts out of bounds.
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>


#include "devtools/SkeletonTester.h"
#include "platform/engine/Skeleton.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

// Runs the skeleton benchmark on small generated rigs and checks its report text, its verdict rule
// and how it treats missing or extreme settings. Skeleton builds a component on an object of its
// own, and Tester wires two of them and a text to a benchmark of 200 steps. StartTest then writes
// the whole report, while Measure times one animation and leaves it on track 0, where the tests
// read back how far it advanced. No test expects a particular measured time, since that depends on
// the machine.
struct SkeletonTesterTest : testing::Test {
  gorse::test::EngineHarness h;
  // The rig has 4 mesh vertices per bone, so 8 bones give 32. A refused rig fails the test through
  // a non-fatal check, and the component is still returned.
  engine::SkeletonAnimation* Skeleton(const char* name, int bones, std::vector<std::string> animations) {
    auto* s = h.engine().CreateObject(name)->AddComponent<engine::SkeletonAnimation>();
    EXPECT_TRUE(s->SetSkeletonData(engine::SkeletonData::MakeRig(bones, 4, std::move(animations))));
    return s;
  }
  // Either skeleton may be null, which is how a test leaves a piece out. `text` receives the
  // report component, which belongs to its scene object; a pointer passed twice ends up naming the
  // later tester's text.
  SkeletonTester* Tester(engine::SkeletonAnimation* standard, engine::SkeletonAnimation* tested, engine::Text** text = nullptr) {
    engine::SceneObject* o = h.engine().CreateUIObject("tester");
    auto* report = o->AddComponent<engine::Text>();
    auto* t = o->AddComponent<SkeletonTester>();
    t->standard = standard;
    t->tested = tested;
    t->reportText = report;
    t->mTestCount = 200;
    if (text) *text = report;
    return t;
  }
};

TEST_F(SkeletonTesterTest, ReportsTheReferenceThenEveryTestedAnimation) {
  engine::Text* text = nullptr;
  // The reference has a second animation that must not show up in the report: only its first,
  // idle, is measured, while all three of the hero's are.
  auto* tester = Tester(Skeleton("std", 8, {"idle", "unused"}), Skeleton("hero", 8, {"walk", "run", "attack"}), &text);
  ASSERT_TRUE(tester->StartTest());
  // The times vary from run to run: every run of digits reads as N, the rest is exact.
  std::string shape;
  // Turns "walk Update:153" into "walk Update:N". The inner loop stops on the last digit of a run,
  // so the outer ++i moves on to the character after it.
  for (size_t i = 0; i < text->text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text->text[i]))) {
      while (i + 1 < text->text.size() && std::isdigit(static_cast<unsigned char>(text->text[i + 1]))) ++i;
      shape += 'N';
    } else {
      shape += text->text[i];
    }
  }
  // Which verdict comes out depends on the measured times, so both are folded into one word. The
  // search ends because the replacement contains neither verdict.
  for (const char* verdict : {"<color=green>PASS</color>\n", "<color=red>REJECT</color>\n"})
    for (size_t at; (at = shape.find(verdict)) != std::string::npos;) shape.replace(at, std::string_view(verdict).size(), "VERDICT\n");
  EXPECT_EQ(shape,
            "=====STD Animation:idle=====\n"
            "***************************\n"
            "idle Update:N\nidle LateUpdate:N\n"
            "=====Animation:walk=====\nwalk Update:N\nwalk LateUpdate:N\nVERDICT\n"
            "=====Animation:run=====\nrun Update:N\nrun LateUpdate:N\nVERDICT\n"
            "=====Animation:attack=====\nattack Update:N\nattack LateUpdate:N\nVERDICT\n")
      << text->text;
  EXPECT_EQ(tester->tested->GetCurrent(0)->animation->name, "attack");  // measured in order
  EXPECT_TRUE(tester->tested->GetCurrent(0)->loop);
}

TEST_F(SkeletonTesterTest, MeasuringRunsTheStepsItIsAskedFor) {
  auto* skeleton = Skeleton("one", 4, {"spin"});
  auto* tester = Tester(skeleton, skeleton);
  tester->mTestCount = 300;
  SkeletonTestReport report = tester->Measure(*skeleton, "spin");
  EXPECT_EQ(report.testName, "spin");
  EXPECT_GE(report.updateTime, 0);
  // 300 steps of kTimeStep each must have moved the track; the tolerance absorbs the rounding of
  // adding them up in floating point.
  EXPECT_NEAR(skeleton->GetCurrent(0)->trackTime, 300 * SkeletonTester::kTimeStep, 1e-3);
  EXPECT_EQ(report.ToString(), "spin Update:" + std::to_string(report.updateTime) + "\nspin LateUpdate:" +
                                   std::to_string(report.lateUpdate) + "\n");
}

TEST_F(SkeletonTesterTest, RejectedWhenTheReferenceIsFasterInEitherPhase) {
  struct Case {
    int64_t refUpdate, refLate, update, late;
    bool pass;
  } cases[] = {{10, 10, 10, 10, true}, {10, 10, 5, 5, true}, {10, 10, 11, 10, false}, {10, 10, 10, 11, false}, {0, 0, 1, 0, false}};
  // A candidate passes when neither of its times exceeds the reference's, so a tie passes: 10/10
  // against 10/10 does, while 11/10 fails on one phase alone. There is no margin, even at zero: 1
  // against 0 is rejected.
  for (const Case& c : cases) {
    SkeletonTestReport ref{c.refUpdate, c.refLate, "std"}, candidate{c.update, c.late, "x"};
    EXPECT_EQ(SkeletonTester::Passes(ref, candidate), c.pass) << c.update << " " << c.late;
  }
}

TEST_F(SkeletonTesterTest, MissingPiecesAreReportedNotCrashedOn) {
  engine::Text* text = nullptr;
  auto* noStandard = Tester(nullptr, Skeleton("hero", 2, {"walk"}), &text);
  EXPECT_FALSE(noStandard->StartTest());
  EXPECT_EQ(text->text, "the standard and the tested skeleton must both be set");
  auto* bare = h.engine().CreateObject("bare")->AddComponent<engine::SkeletonAnimation>();
  auto* noData = Tester(bare, Skeleton("hero2", 2, {"walk"}), &text);
  // The component exists but was given no skeleton data, so this is a different refusal from the
  // null one above, with its own message.
  EXPECT_FALSE(noData->StartTest());
  EXPECT_TRUE(h.Logged("the standard skeleton has no animation to measure against"));
  auto* noReport = Tester(Skeleton("std", 2, {"idle"}), Skeleton("hero3", 2, {"walk"}));
  noReport->reportText = nullptr;
  EXPECT_TRUE(noReport->StartTest());  // the report goes to the log instead
  EXPECT_TRUE(h.Logged("=====Animation:walk====="));
}

TEST_F(SkeletonTesterTest, StepCountsOutOfBoundsAreClamped) {
  auto* skeleton = Skeleton("one", 1, {"spin"});
  auto* tester = Tester(skeleton, skeleton);
  tester->mTestCount = -5;
  tester->Measure(*skeleton, "spin");
  // Zero steps still start the animation: track 0 has an entry, standing at time 0.
  EXPECT_EQ(skeleton->GetCurrent(0)->trackTime, 0);
  EXPECT_TRUE(h.Logged("-5 steps is outside 0..1000000; measuring 0"));
  tester->mTestCount = INT32_MAX;
  h.ClearLog();
  // The rig's single bone keeps the million clamped steps short.
  tester->Measure(*skeleton, "spin");
  EXPECT_TRUE(h.Logged("measuring 1000000"));
}

}  // namespace
