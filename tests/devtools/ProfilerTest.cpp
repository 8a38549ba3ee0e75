// The profiler's frame rate under fixed-step time (windows, rounding halves to even, the live
// instance), the on-screen rate's text and traffic-light colours (drawn in a screenshot), the
// device figures, the refused crash, and the display-settings window.
#include <gtest/gtest.h>

#include <cmath>

#include "boot/core/ProjectConfig.h"
#include "devtools/CustomDebugWindow.h"
#include "devtools/FPS.h"
#include "devtools/InGameProfiler.h"
#include "platform/engine/Application.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/QualitySettings.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/Texture.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using engine::Color;

// Drives the profiler and its on-screen display through a test engine that advances by fixed time
// steps, so the expected rates are exact or nearly so. A live InGameProfiler counts frames into a
// window and publishes the rate through static accessors; FPS reads it in its update and writes
// the text and colour beside it. Some tests run whole frames, while others call Tick or Show
// directly to control the numbers. The fixture owns one engine at a time, so objects must be
// created after a Restart, not before it.
struct ProfilerTest : testing::Test {
  std::unique_ptr<gorse::test::EngineHarness> harness = std::make_unique<gorse::test::EngineHarness>();
  gorse::test::EngineHarness& h() { return *harness; }
  // One engine at a time: the old one goes before the new one starts.
  void Restart(double step) {
    harness.reset();
    harness = std::make_unique<gorse::test::EngineHarness>(step);
  }
  InGameProfiler* MakeProfiler(const char* name = "profiler") { return h().engine().CreateObject(name)->AddComponent<InGameProfiler>(); }
  // Text is added before FPS because the display picks it up from its own object in Start. The out
  // parameter may be left null.
  FPS* MakeDisplay(engine::Text** text = nullptr) {
    engine::SceneObject* root = h().engine().CreateUIObject("Canvas");
    root->AddComponent<engine::Canvas>();
    engine::SceneObject* label = h().engine().CreateUIObject("fps", root);
    label->rectTransform()->SetSizeDelta({300, 80});
    auto* t = label->AddComponent<engine::Text>();
    t->fontSize = 48;
    if (text) *text = t;
    return label->AddComponent<FPS>();
  }
};

TEST_F(ProfilerTest, FiftyEightFramesInASecondReadFiftyEightInGreen) {
  // 58 fixed steps of 1/58 s; the window closes once they add up to a second (float sums may
  // need one frame more, which still reads 58).
  Restart(1.0 / 58);
  // Made after Restart, which destroys the previous engine along with its objects.
  MakeProfiler();
  engine::Text* text = nullptr;
  MakeDisplay(&text);
  // The cap of 70 ends the loop if the window never closes, and the range check then fails.
  int frames = 0;
  while (InGameProfiler::fps() == 0 && frames < 70) frames += int(h().Frames(1));
  EXPECT_GE(frames, 58);
  EXPECT_LE(frames, 59);
  // The rate is frames divided by elapsed time, so one late frame changes nothing: 59 / (59/58) is
  // still 58.
  EXPECT_NEAR(InGameProfiler::fps(), 58, 0.05);
  EXPECT_EQ(InGameProfiler::roundFps(), 58);
  h().Frames(1);  // the display reads the rate in its next update
  EXPECT_EQ(text->text, "FPS:58");
  EXPECT_EQ(text->color, FPS::kGreen);
}

TEST_F(ProfilerTest, TwentyNineFramesReadTwentyNineInRed) {
  Restart(1.0 / 29);
  MakeProfiler();
  engine::Text* text = nullptr;
  MakeDisplay(&text);
  // 29 or 30 frames close the window and one more lets the display read it; 32 covers that and
  // stays well short of a second window.
  h().Frames(32);
  EXPECT_EQ(InGameProfiler::roundFps(), 29);
  EXPECT_EQ(text->text, "FPS:29");
  EXPECT_EQ(text->color, FPS::kRed);
}

TEST_F(ProfilerTest, WindowsOfExactTimeAndTheirReset) {
  auto* p = MakeProfiler();
  // 1/32 and 0.5 are exact in binary, so 16 ticks add up to the window with no rounding error.
  ASSERT_TRUE(p->SetCheckInterval(0.5f));
  for (int i = 0; i < 15; ++i) p->Tick(1.0f / 32);
  EXPECT_EQ(p->m_fps, 0);  // 15/32 s: the window is still open
  EXPECT_EQ(p->m_fpsFrameCount, 15);
  p->Tick(1.0f / 32);
  EXPECT_EQ(p->m_fps, 32);  // 16 frames in exactly 0.5 s
  EXPECT_EQ(p->m_fpsFrameCount, 0);
  EXPECT_EQ(p->m_fpsCheckTimer, 0);
  // Frames with no time count, but cannot close a window on their own.
  for (int i = 0; i < 10; ++i) p->Tick(0);
  // A NaN step counts as a frame but must not enter the timer, or the sum would stay NaN. With the
  // 10 empty ticks before it, that makes 11.
  p->Tick(NAN);
  EXPECT_EQ(p->m_fps, 32);
  EXPECT_EQ(p->m_fpsFrameCount, 11);
}

TEST_F(ProfilerTest, RoundFpsHalvesToEven) {
  // The static roundFps reads the live instance, so writing m_fps on this object is enough to feed
  // it.
  auto* p = MakeProfiler();
  struct Case {
    float fps;
    // A tie goes to the even neighbour: 57.5 and 58.5 both give 58, while 59.5 gives 60. The two
    // values around 29.5 show that only exact ties are treated this way.
    int rounded;
  } cases[] = {{58.5f, 58}, {59.5f, 60}, {57.5f, 58}, {0.5f, 0}, {1.5f, 2}, {29.4999f, 29}, {29.5001f, 30}, {54.5f, 54}, {55.5f, 56}, {0, 0}};
  for (const Case& c : cases) {
    p->m_fps = c.fps;
    EXPECT_EQ(InGameProfiler::roundFps(), c.rounded) << c.fps;
  }
}

TEST_F(ProfilerTest, ColourThresholds) {
  struct Case {
    int fps;
    // The table holds both sides of the borders: green from 55, yellow from 30 to 54, red below
    // 30.
    Color color;
  } cases[] = {{120, FPS::kGreen}, {55, FPS::kGreen}, {54, FPS::kYellow}, {30, FPS::kYellow}, {29, FPS::kRed}, {0, FPS::kRed}};
  engine::Text* text = nullptr;
  FPS* display = MakeDisplay(&text);
  h().Frames(1);  // Start takes the text
  for (const Case& c : cases) {
    display->Show(c.fps);
    EXPECT_EQ(text->text, "FPS:" + std::to_string(c.fps));
    EXPECT_EQ(text->color, c.color) << c.fps;
    EXPECT_EQ(FPS::ColorFor(c.fps), c.color);
  }
}

TEST_F(ProfilerTest, AnUnchangedRateDoesNotRewriteTheText) {
  engine::Text* text = nullptr;
  FPS* display = MakeDisplay(&text);
  h().Frames(1);
  // No live profiler: the rate is 0, shown once in red.
  EXPECT_EQ(InGameProfiler::fps(), 0);
  EXPECT_EQ(text->text, "FPS:0");
  EXPECT_EQ(display->m_fps, 0);
  // A marker that the display would overwrite if it wrote the text without a change of rate.
  text->text = "left alone";
  h().Frames(5);
  EXPECT_EQ(text->text, "left alone");
  display->Show(0);
  EXPECT_EQ(text->text, "left alone");
  // A different rate must still get through, so the marker goes.
  display->Show(57);
  EXPECT_EQ(text->text, "FPS:57");
}

TEST_F(ProfilerTest, ADisplayWithoutATextWarnsOnce) {
  FPS* display = h().engine().CreateObject("bare")->AddComponent<FPS>();
  h().Frames(3);
  display->Show(12);
  // Three frames and a direct Show all meet the missing Text, yet there is a single warning.
  EXPECT_EQ(h().texts(engine::LogLevel::Warning).size(), 1u);
  EXPECT_TRUE(h().Logged("no Text on the object"));
}

TEST_F(ProfilerTest, OneLiveProfilerSurvivesSceneChanges) {
  EXPECT_EQ(InGameProfiler::s_inst, nullptr);
  auto* first = MakeProfiler("first");
  auto* second = MakeProfiler("second");
  // The first instance becomes the live one and moves to the scene that survives changes; the
  // second stays where it was created and does not take over.
  EXPECT_EQ(InGameProfiler::s_inst, first);
  EXPECT_TRUE(h().engine().scenes().IsSurvivorScene(first->sceneObject()->scene()));
  EXPECT_FALSE(h().engine().scenes().IsSurvivorScene(second->sceneObject()->scene()));
  first->m_fps = 42;
  EXPECT_EQ(InGameProfiler::fps(), 42);
  h().engine().Destroy(second->sceneObject());
  h().Frames(1);
  EXPECT_EQ(InGameProfiler::s_inst, first);  // only the live one clears it
  h().engine().Destroy(first->sceneObject());
  h().Frames(1);
  EXPECT_EQ(InGameProfiler::s_inst, nullptr);
  EXPECT_EQ(InGameProfiler::fps(), 0);
}

TEST_F(ProfilerTest, BadWindowsAreRefused) {
  auto* p = MakeProfiler();
  for (float bad : {0.f, -1.f, NAN, INFINITY, InGameProfiler::kMaxCheckInterval * 2}) {
    EXPECT_FALSE(p->SetCheckInterval(bad)) << bad;
    // A refused value leaves the previous window, here the default of 1 second, in force.
    EXPECT_EQ(p->m_fpsCheckInterval, 1);
  }
  EXPECT_TRUE(h().Logged("is refused"));
  // The upper limit itself is still accepted.
  EXPECT_TRUE(p->SetCheckInterval(InGameProfiler::kMaxCheckInterval));
  // Written past the setter, a NaN window would never close and the count would grow for ever:
  // the default window measures instead.
  p->m_fpsCheckInterval = NAN;
  for (int i = 0; i < 64; ++i) p->Tick(1.0f / 64);
  // 64 ticks of 1/64 s fill the default 1 second window exactly.
  EXPECT_EQ(p->m_fps, 64);
  EXPECT_EQ(p->m_fpsFrameCount, 0);
}

TEST_F(ProfilerTest, DeviceFigures) {
  h().engine().SetScreenSize({1080, 1920});
  EXPECT_EQ(InGameProfiler::batteryLevel(), -100);  // no battery on this host
  EXPECT_EQ(InGameProfiler::resolution(), (engine::Vector2Int{1080, 1920}));
  EXPECT_GT(InGameProfiler::processorCount(), 0);
  EXPECT_GT(InGameProfiler::systemMem(), 0);
  EXPECT_FALSE(InGameProfiler::processorType().empty());
  EXPECT_GE(InGameProfiler::processorFrequency(), 0);
  int64_t bytes = InGameProfiler::monoMemory();
  EXPECT_GT(bytes, 1 << 20);
  // The two figures are read at different moments and memory use may move in between, hence the
  // tolerance of 4 MB.
  EXPECT_NEAR(InGameProfiler::monoMemoryInMB(), double(InGameProfiler::monoMemory()) / 1048576.0, 4.0);
}

TEST_F(ProfilerTest, CrashIsRefusedOutsideTestBuilds) {
  ProjectConfig::IS_TEST_MODE = false;
  EXPECT_FALSE(InGameProfiler::Crash());
  EXPECT_TRUE(h().Logged("InGameProfiler.Crash refused"));
}

TEST(ProfilerDeathTest, CrashEndsATestBuildAtOnce) {
  // This style starts the test binary afresh for the child instead of only forking, which suits a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ProjectConfig::IS_TEST_MODE = true;
        InGameProfiler::Crash();
      },
      "");
}

TEST_F(ProfilerTest, TheRateIsDrawnInTheScreenshot) {
  h().engine().SetScreenSize({320, 120});
  engine::Text* text = nullptr;
  FPS* display = MakeDisplay(&text);
  h().Frames(1);
  // No frame may run between Show and Render: without a live profiler, the display's next update
  // would bring the rate back to 0 in red.
  display->Show(58);
  engine::ScreenRenderer renderer;
  if (!renderer.defaultFont) GTEST_SKIP() << "no default font on this machine";
  // On opaque black, the only strongly coloured pixels are those of the glyphs.
  renderer.clearColor = {0, 0, 0, 255};
  auto shot = renderer.Render(h().engine());
  ASSERT_NE(shot, nullptr);
  auto count = [&](auto pred) {
    int n = 0;
    for (engine::Color32 c : shot->pixels()) n += pred(c);
    return n;
  };
  // The thresholds leave out the dark, blended edges of the glyphs, so only clearly green pixels
  // are counted.
  int green = count([](engine::Color32 c) { return c.g > 128 && c.r < 64 && c.b < 64; });
  EXPECT_GT(green, 100) << "the glyphs of FPS:58 in green";
  // 12 is below 30 and so red; the green count must then fall to 0, which shows that the new
  // picture holds nothing of the old one.
  display->Show(12);
  shot = renderer.Render(h().engine());
  EXPECT_EQ(count([](engine::Color32 c) { return c.g > 128 && c.r < 64 && c.b < 64; }), 0);
  EXPECT_GT(count([](engine::Color32 c) { return c.r > 128 && c.g < 64 && c.b < 64; }), 100) << "now red";
}

TEST_F(ProfilerTest, DebugWindowShowsTheDisplaySettingsWhenEnabled) {
  // Quality level and vertical sync are process-wide, so they are saved here and put back at the
  // end for the other tests.
  int level = engine::QualitySettings::GetQualityLevel(), vsync = engine::QualitySettings::vSyncCount();
  ASSERT_TRUE(engine::QualitySettings::SetQualityLevel(2));
  ASSERT_TRUE(engine::QualitySettings::SetVSyncCount(0));
  // The refused values must leave 2 and 0 in place, as the text below confirms.
  EXPECT_FALSE(engine::QualitySettings::SetVSyncCount(5));
  EXPECT_FALSE(engine::QualitySettings::SetQualityLevel(-1));
  engine::Application::SetTargetFrameRate(60);
  engine::SceneObject* o = h().engine().CreateUIObject("debug");
  auto* info = o->AddComponent<engine::Text>();
  // Kept inactive while the window is added, so that DeviceInfo is set before the window is first
  // enabled and fills in the text.
  o->SetActive(false);
  auto* window = o->AddComponent<CustomDebugWindow>();
  window->DeviceInfo = info;
  o->SetActive(true);
  EXPECT_EQ(info->text, "Device Quality Level:2\nVSync Level:0\nTarget Frame Rate:60\n");
  engine::Application::SetTargetFrameRate(30);
  EXPECT_EQ(info->text, "Device Quality Level:2\nVSync Level:0\nTarget Frame Rate:60\n");  // until enabled again
  window->SetEnabled(false);
  // Enabling is what refreshes the text, so the new rate of 30 appears only now.
  window->SetEnabled(true);
  EXPECT_EQ(info->text, "Device Quality Level:2\nVSync Level:0\nTarget Frame Rate:30\n");

  // This object is active from the start, so the window is enabled before a text could be
  // assigned.
  auto* bare = h().engine().CreateObject("bare")->AddComponent<CustomDebugWindow>();
  (void)bare;
  EXPECT_TRUE(h().Logged("no DeviceInfo text"));
  engine::QualitySettings::SetQualityLevel(level);
  engine::QualitySettings::SetVSyncCount(vsync);
}

}  // namespace
