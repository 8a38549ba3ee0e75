#include "platform/engine/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/engine/Engine.h"

namespace engine {
namespace {
// Time values read as zero when no engine exists (tools, static initialisers).
TimeState& Clock() {
  static TimeState none;
  Engine* e = Engine::Current();
  return e ? e->clock() : none;
}
float Seconds(int64_t ns) { return static_cast<float>(TimeState::ToSeconds(ns)); }
}  // namespace

float Time::deltaTime() {
  const TimeState& t = Clock();
  return Seconds(t.inFixedTimeStep ? t.fixedDeltaNs : t.deltaNs);
}
float Time::unscaledDeltaTime() { return Seconds(Clock().unscaledDeltaNs); }
float Time::time() {
  const TimeState& t = Clock();
  return Seconds(t.inFixedTimeStep ? t.fixedTimeNs : t.timeNs);
}
double Time::timeAsDouble() { return TimeState::ToSeconds(Clock().timeNs); }
float Time::unscaledTime() { return Seconds(Clock().unscaledTimeNs); }
float Time::fixedDeltaTime() { return Seconds(Clock().fixedDeltaNs); }
// Steps outside (0, 10] s would stall the loop or overflow the nanosecond clock: refused.
void Time::SetFixedDeltaTime(float seconds) {
  if (std::isfinite(seconds) && seconds >= 0.0001f && seconds <= 10) Clock().fixedDeltaNs = TimeState::FromSeconds(seconds);
}
float Time::maximumDeltaTime() { return Seconds(Clock().maximumDeltaNs); }
void Time::SetMaximumDeltaTime(float seconds) {
  if (std::isfinite(seconds) && seconds >= 0.0001f && seconds <= 10) Clock().maximumDeltaNs = TimeState::FromSeconds(seconds);
}
float Time::fixedTime() { return Seconds(Clock().fixedTimeNs); }
int64_t Time::frameCount() { return Clock().frameCount; }
float Time::timeScale() { return static_cast<float>(Clock().timeScale); }
// A NaN or infinite scale would poison every later time value; it is ignored. Negative is 0.
void Time::SetTimeScale(float scale) {
  if (!std::isfinite(scale)) return;
  Clock().timeScale = std::clamp(scale, 0.f, 100.f);
}
bool Time::inFixedTimeStep() { return Clock().inFixedTimeStep; }
double Time::realtimeSinceStartup() {
  Engine* e = Engine::Current();
  if (!e) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - e->startedAt()).count();
}

}  // namespace engine
