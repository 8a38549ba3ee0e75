/*
 * Makes the developer tools known to the engine by name and opens InGameProfiler to scripts, all
 * in one call. The component kinds are registered first, then the profiler's binding is added to
 * the script registry. Its figures are bound with a getter alone; the measuring window also has a
 * setter.
 */
#include "devtools/DevtoolsExports.h"

#include <fmt/format.h>
#include <stdexcept>

#include "devtools/CustomDebugWindow.h"
#include "devtools/FPS.h"
#include "devtools/InGameProfiler.h"
#include "devtools/SkeletonTester.h"
#include "devtools/Test.h"
#include "devtools/TestButtonLongPress.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinding.h"

void RegisterDevtoolsExports(script::Registry& r) {
  // For CustomDebugWindow, FPS, InGameProfiler and SkeletonTester this name is the same text that
  // their TypeName() returns, so change both together.
  engine::ComponentTypes::Register<CustomDebugWindow>("CustomDebugWindow");
  engine::ComponentTypes::Register<FPS>("FPS");
  engine::ComponentTypes::Register<InGameProfiler>("InGameProfiler");
  engine::ComponentTypes::Register<SkeletonTester>("SkeletonTester");
  engine::ComponentTypes::Register<Test>("Test");
  engine::ComponentTypes::Register<TestButtonLongPress>("TestButtonLongPress");

  // The Crash lambda drops the returned bool, so a refusal shows only in the log.
  r.Add(script::ClassBinding<InGameProfiler>("InGameProfiler")
            .Base<engine::Component>()
            .Static("Crash", [] { InGameProfiler::Crash(); })
            .StaticProperty("fps", &InGameProfiler::fps)
            .StaticProperty("roundFps", &InGameProfiler::roundFps)
            .StaticProperty("monoMemory", &InGameProfiler::monoMemory)
            .StaticProperty("monoMemoryInMB", &InGameProfiler::monoMemoryInMB)
            .StaticProperty("processorType", &InGameProfiler::processorType)
            .StaticProperty("systemMem", &InGameProfiler::systemMem)
            .StaticProperty("batteryLevel", &InGameProfiler::batteryLevel)
            .StaticProperty("resolution", &InGameProfiler::resolution)
            .StaticProperty("processorCount", &InGameProfiler::processorCount)
            .StaticProperty("processorFrequency", &InGameProfiler::processorFrequency)
            .Property("m_fpsCheckInterval", [](InGameProfiler& p) { return p.m_fpsCheckInterval; },
                      [](InGameProfiler& p, double seconds) {
                        // The check is made on the value narrowed to float. 3600 is accepted,
                        // while 0 or 3601 throws and leaves the old window in place.
                        if (!p.SetCheckInterval(static_cast<float>(seconds)))
                          throw std::runtime_error(
                              fmt::format("expected a window above 0 up to {} seconds, got {}", InGameProfiler::kMaxCheckInterval, seconds));
                      }));
}
