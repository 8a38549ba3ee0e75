#include "platform/engine/Loop.h"

#include <algorithm>
#include <thread>

#include "platform/engine/CullingGroup.h"
#include "platform/engine/Trace.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"

namespace engine {

Loop::Loop(Engine& engine, LoopOptions options) : m_engine(engine), m_options(options) {
  m_events.reserve(8);
  m_eventsNow.reserve(8);
  m_engine.SetTargetFrameRate(options.targetFrameRate);
}

void Loop::RequestQuit() { m_engine.RequestQuit(); }
bool Loop::quitRequested() const { return m_engine.quitRequested(); }
void Loop::SetTargetFrameRate(int fps) { m_engine.SetTargetFrameRate(fps); }
int Loop::targetFrameRate() const { return m_engine.targetFrameRate(); }

Loop::~Loop() = default;

void Loop::InjectPause(bool paused) { m_events.push_back({true, paused}); }
void Loop::InjectFocus(bool focused) { m_events.push_back({false, focused}); }

int64_t Loop::NextDeltaNs() {
  if (fixedStep()) return TimeState::FromSeconds(m_options.fixedStepSeconds);
  auto now = std::chrono::steady_clock::now();
  int64_t delta;
  if (m_lastFrameStart) {
    delta = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *m_lastFrameStart).count();
  } else {
    int fps = targetFrameRate() > 0 ? targetFrameRate() : 60;
    delta = TimeState::kNanosPerSecond / fps;
  }
  m_lastFrameStart = now;
  m_frameStart = now;
  return delta;
}

void Loop::RunFrame() {
  if (m_shutDown) return;
  TraceSpan frameSpan("Frame", "frame");
  TimeState& t = m_engine.clock();
  int64_t unscaled = NextDeltaNs();
  t.frameCount += 1;
  Log::SetFrame(t.frameCount);
  t.unscaledDeltaNs = unscaled;
  int64_t scaled = t.timeScale == 1.0 ? unscaled : static_cast<int64_t>(static_cast<double>(unscaled) * t.timeScale);
  t.deltaNs = std::min(scaled, t.maximumDeltaNs);
  // time is the end of this frame's span, so fixedTime never runs ahead of it.
  t.timeNs += t.deltaNs;
  t.unscaledTimeNs += t.unscaledDeltaNs;

  m_engine.BeginFrame();
  m_engine.mainThread().Drain();
  // Keys and text injected since the last frame are this frame's; ended touches go.
  m_engine.input().BeginFrame();

  // Application events injected since the last frame.
  m_eventsNow.swap(m_events);
  for (const AppEvent& e : m_eventsNow) {
    if (e.pause) {
      m_paused = e.value;
      m_engine.SendApplicationPause(e.value);
      // A paused app may be killed without another callback: what the player chose is kept.
      if (e.value) PlayerPrefs::Save();
    } else {
      m_focused = e.value;
      m_engine.SendApplicationFocus(e.value);
    }
  }
  m_eventsNow.clear();

  SceneManager& scenes = m_engine.scenes();
  if (scenes.HasPending()) scenes.ProcessPending();

  m_engine.RunStartPass();

  // Physics steps: whole steps that fit in the accumulated time, at fixed times.
  t.physicsAccumulatorNs += t.deltaNs;
  if (t.fixedDeltaNs > 0) {
    while (t.physicsAccumulatorNs >= t.fixedDeltaNs) {
      t.physicsAccumulatorNs -= t.fixedDeltaNs;
      t.fixedTimeNs += t.fixedDeltaNs;
      t.inFixedTimeStep = true;
      TraceSpan physicsSpan("FixedUpdate", "physics");
      m_engine.RunFixedUpdatePass();
      t.inFixedTimeStep = false;
    }
  }

  m_engine.events().Process();
  {
    TraceSpan updateSpan("Update", "frame");
    m_engine.RunUpdatePass();
  }
  m_engine.routines().Tick();
  m_engine.tweens().Tick(t.deltaNs, t.unscaledDeltaNs);
  {
    TraceSpan lateSpan("LateUpdate", "frame");
    m_engine.RunLateUpdatePass();
  }
  // Visibility as the frame's cameras now stand, after everything moved.
  CullingGroup::EvaluateAll();
  if (m_render) m_render();

  m_engine.FlushDestroyed();
  if (scenes.HasPending()) scenes.ProcessPending();
  if (m_endOfFrame) m_endOfFrame();
  frameSpan.End();  // the pacing sleep is not part of the frame
  if (!fixedStep()) Pace();
}

void Loop::Pace() {
  const int fps = targetFrameRate();
  if (fps <= 0) return;
  auto frameLength = std::chrono::nanoseconds(TimeState::kNanosPerSecond / fps);
  std::this_thread::sleep_until(m_frameStart + frameLength);
}

int64_t Loop::Run(int64_t maxFrames) {
  int64_t ran = 0;
  while (!m_shutDown && (maxFrames < 0 || ran < maxFrames)) {
    RunFrame();
    ++ran;
    if (quitRequested()) break;
  }
  if (quitRequested()) Shutdown();
  return ran;
}

void Loop::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_engine.SendApplicationQuit();
  m_prefsSaved = PlayerPrefs::Save();
  m_engine.DestroyAll();
}

}  // namespace engine
