// Loop: drives the Engine frame by frame. Each frame: drain worker posts, deliver injected
// pause/focus, apply scene requests made between frames, Start pass, physics steps from a
// fixed 0.02 s accumulator (FixedUpdate), UI events, Update, routines, tweens, LateUpdate,
// then end of frame (deferred destruction, scene changes, quit). Time comes from a fixed step
// (reproducible runs) or the real clock paced to a target frame rate. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace engine {

class Engine;

struct LoopOptions {
  // > 0: every frame lasts exactly this long (fixed-step mode); otherwise real time.
  double fixedStepSeconds = 0;
  // Real-time mode paces frames to this rate; <= 0 runs as fast as possible.
  int targetFrameRate = 60;
};

class Loop {
 public:
  Loop(Engine& engine, LoopOptions options = {});
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Runs one frame.
  void RunFrame();
  // Runs frames until a quit is requested or maxFrames frames ran (< 0: no limit), then shuts
  // down if a quit was requested. Returns the number of frames run.
  int64_t Run(int64_t maxFrames = -1);

  // Delivered at the start of the next frame, in the order injected. Pausing also saves the
  // player preferences (after the components heard it), as a paused app may be killed. A pause
  // is only an event: the headless loop keeps running frames; content asks paused().
  void InjectPause(bool paused);
  void InjectFocus(bool focused);
  // The frame in progress (or the next one) is the last; then Shutdown runs. Same as
  // Engine::RequestQuit (what Application::Quit calls).
  void RequestQuit();
  bool quitRequested() const;
  bool paused() const { return m_paused; }
  bool focused() const { return m_focused; }

  // OnApplicationQuit to every active component, the player preferences saved, then every
  // object torn down. Runs once; Run() calls it after a quit.
  void Shutdown();
  bool isShutDown() const { return m_shutDown; }
  // Whether the prefs save of the shutdown succeeded (true before the shutdown).
  bool prefsSaved() const { return m_prefsSaved; }

  bool fixedStep() const { return m_options.fixedStepSeconds > 0; }
  // Kept by the engine, so content can change it (Application::SetTargetFrameRate).
  void SetTargetFrameRate(int fps);
  int targetFrameRate() const;

  // Called at the very end of every frame (after destruction and scene changes). For tools
  // and tests; components are the normal way in.
  void SetEndOfFrameHook(std::function<void()> hook) { m_endOfFrame = std::move(hook); }
  // Called where a frame is drawn: after the late pass and culling, before deferred destruction
  // (screenshots use it).
  void SetRenderHook(std::function<void()> hook) { m_render = std::move(hook); }

 private:
  int64_t NextDeltaNs();
  void Pace();

  Engine& m_engine;
  LoopOptions m_options;
  struct AppEvent {
    bool pause;  // else focus
    bool value;
  };
  std::vector<AppEvent> m_events;
  std::vector<AppEvent> m_eventsNow;
  bool m_paused = false;
  bool m_focused = true;
  bool m_shutDown = false;
  bool m_prefsSaved = true;
  std::optional<std::chrono::steady_clock::time_point> m_lastFrameStart;
  std::chrono::steady_clock::time_point m_frameStart;
  std::function<void()> m_endOfFrame;
  std::function<void()> m_render;
};

}  // namespace engine
