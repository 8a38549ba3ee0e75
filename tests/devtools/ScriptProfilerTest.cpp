// The profiler as scripts see it through the real host: its figures with and without a live
// profiler, the measuring window (and the values refused for it), and the refused crash.
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Runs Lua cases through the shared script harness and collects their failures as a list, which
// must come back empty. The first case reads the static figures with no profiler alive; the second
// adds one, changes its window and reads the rate after some frames. The refused crash is checked
// in the error log as well, because the script sees only nil.
class ScriptProfilerTest : public ScriptCasesTest {};

TEST_F(ScriptProfilerTest, ProfilerFromScripts) {
  // At 0.02 s a frame, 25 frames fill the half-second window: 25 / 0.5 = 50. The 26th leaves room
  // for a float sum that falls just short. The 0 / 0 in Lua makes a NaN, which is refused like 0
  // and leaves the window at 0.5.
  auto failures = RunCases(R"(
    cases = {
      {name = 'no live profiler reads 0', run = function(c)
        expect(InGameProfiler.fps, 0)
        expect(InGameProfiler.roundFps, 0)
        expect(InGameProfiler.batteryLevel, -100)
        expect(InGameProfiler.processorCount > 0, true)
        expect(type(InGameProfiler.processorType), 'string')
        expect(InGameProfiler.monoMemory > 0, true)
        near(InGameProfiler.monoMemoryInMB, InGameProfiler.monoMemory / 1048576, 4)
        local res = InGameProfiler.resolution
        expect(res.x, Screen.width)
        expect(res.y, Screen.height)
        expect(raises(function() InGameProfiler.fps = 3 end) ~= nil, true, 'fps is read-only')
      end},
      {name = 'a profiler measures a window of half a second', run = function(c)
        c.go = SceneObject('Profiler')
        c.p = c.go:AddComponent('InGameProfiler')
        expect(c.p.m_fpsCheckInterval, 1)
        c.p.m_fpsCheckInterval = 0.5
        expectRaise('expected a window above 0', function() c.p.m_fpsCheckInterval = 0 end)
        expectRaise('expected a window above 0', function() c.p.m_fpsCheckInterval = 0 / 0 end)
        expect(c.p.m_fpsCheckInterval, 0.5)
      end, frames = 26, check = function(c)
        near(InGameProfiler.fps, 50, 0.01, '0.02 s frames')
        expect(InGameProfiler.roundFps, 50)
        expect(InGameProfiler.Crash(), nil)  -- refused outside test builds: logged, the app goes on
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
  bool refused = false;
  for (const auto& e : errors) refused = refused || e.find("InGameProfiler.Crash refused") != std::string::npos;
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace engine::test
