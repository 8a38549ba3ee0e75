// InGameProfiler: measures the frame rate over a window of unscaled time and answers the
// device and memory figures a developer overlay shows. One live profiler (s_inst) survives
// scene changes; the static figures read it. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

class InGameProfiler : public engine::Cloneable<InGameProfiler> {
 public:
  // Longest measuring window a script may ask for; beyond it the frame count could outgrow
  // its 32 bits at high rates without a reading ever being made.
  static constexpr float kMaxCheckInterval = 3600;

  static InGameProfiler* s_inst;

  float m_fpsCheckInterval = 1;
  float m_fps = 0;
  float m_fpsCheckTimer = 0;
  int32_t m_fpsFrameCount = 0;

  // False (unchanged, logged) for a window that is not in (0, kMaxCheckInterval]: NaN would
  // never close a window, 0 or less would close one every frame at any rate.
  bool SetCheckInterval(float seconds);
  // One frame of unscaled time (what Update does with the frame's time).
  void Tick(float unscaledDeltaSeconds);

  static float fps();
  // fps rounded to the nearest whole number, halves to even.
  static int roundFps();
  // The host's memory in use: the process's resident bytes (read, never collected).
  static int64_t monoMemory();
  static float monoMemoryInMB();
  static std::string processorType();
  static int systemMem();
  // Battery level × 100, rounded; -100 when unknown.
  static int batteryLevel();
  static engine::Vector2Int resolution();
  static int processorCount();
  static int processorFrequency();

  // Ends the app at once with a fatal error so that crash reporting can be tried out. Only a
  // test build (ProjectConfig::IS_TEST_MODE) goes through with it: scripts are content, and
  // content must not be able to kill a player's game. Refused (logged, false) otherwise.
  static bool Crash();

  std::string TypeName() const override { return "InGameProfiler"; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;
};
