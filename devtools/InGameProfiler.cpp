/*
 * Counts frames and adds up their unscaled time until the window is full, then publishes frames
 * divided by seconds and starts over. The static figures read the rate through s_inst, which Awake
 * sets and OnDestroy clears, and answer 0 without a profiler. The device figures come straight
 * from the engine and need no instance.
 */
#include "devtools/InGameProfiler.h"

#include <cmath>
#include <cstdlib>

#include "boot/core/ProjectConfig.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Screen.h"
#include "platform/engine/SystemInfo.h"
#include "platform/engine/Time.h"

InGameProfiler* InGameProfiler::s_inst = nullptr;

void InGameProfiler::Awake() {
  // The first profiler wins: a later one neither replaces it nor is kept across scenes.
  if (s_inst != nullptr) return;
  s_inst = this;
  engine().scenes().DontDestroyOnLoad(sceneObject());
}

void InGameProfiler::OnDestroy() {
  // A second profiler being destroyed must not clear the live one's pointer.
  if (s_inst == this) s_inst = nullptr;
}

void InGameProfiler::Update() { Tick(engine::Time::unscaledDeltaTime()); }

bool InGameProfiler::SetCheckInterval(float seconds) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(seconds > 0 && seconds <= kMaxCheckInterval)) {
    engine::Log::Warningf("InGameProfiler: a measuring window of {} s is refused (0 < window <= {}); it stays {} s", seconds,
                          kMaxCheckInterval, m_fpsCheckInterval);
    return false;
  }
  m_fpsCheckInterval = seconds;
  return true;
}

void InGameProfiler::Tick(float dt) {
  // Adding a NaN would stick in the timer and no window would ever close again.
  if (std::isfinite(dt) && dt > 0) m_fpsCheckTimer += dt;
  if (m_fpsFrameCount < INT32_MAX) ++m_fpsFrameCount;
  // A window written straight into the field (NaN never closes one) measures the default.
  float window = m_fpsCheckInterval > 0 && m_fpsCheckInterval <= kMaxCheckInterval ? m_fpsCheckInterval : 1.f;
  if (m_fpsCheckTimer >= window) {
    // With a 1 s window and frames of 0.3 s, the fourth frame brings the timer to 1.2 s and the
    // rate to 4 / 1.2, about 3.33.
    if (m_fpsCheckTimer > 0) m_fps = float(m_fpsFrameCount) / m_fpsCheckTimer;
    m_fpsCheckTimer = 0;
    m_fpsFrameCount = 0;
  }
}

float InGameProfiler::fps() { return s_inst ? s_inst->m_fps : 0.f; }

int InGameProfiler::roundFps() {
  // Halves to even, spelled out: nearbyint would follow whatever rounding mode is set.
  double f = double(fps());
  if (!std::isfinite(f) || std::fabs(f) >= 2e9) return 0;
  double r = std::floor(f + 0.5);
  // For 2.5 the floor gives 3, exactly half above and odd, so it drops to 2; 3.5 gives 4, which is
  // even and stays.
  if (r - f == 0.5 && std::fmod(r, 2.0) != 0) r -= 1;
  return int(r);
}

int64_t InGameProfiler::monoMemory() { return engine::SystemInfo::processResidentBytes(); }

float InGameProfiler::monoMemoryInMB() { return float(double(monoMemory()) / 1048576.0); }

std::string InGameProfiler::processorType() { return engine::SystemInfo::processorType(); }

int InGameProfiler::systemMem() { return engine::SystemInfo::systemMemorySize(); }

int InGameProfiler::batteryLevel() {
  float level = engine::SystemInfo::batteryLevel();
  return std::isfinite(level) ? int(std::lround(level * 100)) : -100;
}

engine::Vector2Int InGameProfiler::resolution() { return {engine::Screen::width(), engine::Screen::height()}; }

int InGameProfiler::processorCount() { return engine::SystemInfo::processorCount(); }

int InGameProfiler::processorFrequency() { return engine::SystemInfo::processorFrequency(); }

bool InGameProfiler::Crash() {
  if (!ProjectConfig::IS_TEST_MODE) {
    engine::Log::Error("InGameProfiler.Crash refused: only a test build may end the app on request");
    return false;
  }
  engine::Log::Error("InGameProfiler.Crash: ending the app with a fatal error, as asked");
  std::abort();
}
