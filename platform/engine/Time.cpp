#include "platform/engine/Time.h"

#include <chrono>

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
void Time::SetFixedDeltaTime(float seconds) {
  if (seconds > 0) Clock().fixedDeltaNs = TimeState::FromSeconds(seconds);
}
float Time::fixedTime() { return Seconds(Clock().fixedTimeNs); }
int64_t Time::frameCount() { return Clock().frameCount; }
float Time::timeScale() { return static_cast<float>(Clock().timeScale); }
void Time::SetTimeScale(float scale) { Clock().timeScale = scale < 0 ? 0 : scale; }
bool Time::inFixedTimeStep() { return Clock().inFixedTimeStep; }
double Time::realtimeSinceStartup() {
  Engine* e = Engine::Current();
  if (!e) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - e->startedAt()).count();
}

}  // namespace engine
