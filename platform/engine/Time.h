// Time: the frame's time values. Kept as integer nanoseconds so that the physics accumulator
// and fixed-step runs are exact and reproducible; the float accessors are views of them.
// Written only by the Loop; the static accessors read the current Engine's clock, on the main
// thread only (worker threads get times from their own clocks).
#pragma once

#include <cstdint>
#include <limits>

namespace engine {

struct TimeState {
  static constexpr int64_t kNanosPerSecond = 1'000'000'000;

  int64_t frameCount = 0;          // frames started so far; 1 during the first frame
  int64_t deltaNs = 0;             // scaled duration of this frame
  int64_t unscaledDeltaNs = 0;
  int64_t timeNs = 0;              // scaled time including this frame's delta
  int64_t unscaledTimeNs = 0;
  int64_t fixedDeltaNs = 20'000'000;  // the physics step, 0.02 s
  int64_t fixedTimeNs = 0;         // time of the last physics step
  int64_t maximumDeltaNs = 333'333'333;  // frame times are clamped to this (scaled)
  int64_t physicsAccumulatorNs = 0;
  double timeScale = 1.0;
  bool inFixedTimeStep = false;

  // Saturates: a huge time (1e308 from a settings file) is "never", not a wrap into the past;
  // NaN is 0. A cast of a double that int64 cannot hold would be undefined.
  static constexpr int64_t FromSeconds(double s) {
    double ns = s * kNanosPerSecond;
    if (!(ns == ns)) return 0;
    if (ns >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (ns <= -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ns + (s >= 0 ? 0.5 : -0.5));
  }
  // a + b, held at the ends of int64 instead of overflowing.
  static constexpr int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  static constexpr double ToSeconds(int64_t ns) { return static_cast<double>(ns) / kNanosPerSecond; }
};

class Time {
 public:
  // Seconds of this frame, scaled; inside FixedUpdate the physics step.
  static float deltaTime();
  static float unscaledDeltaTime();
  // Seconds since the loop started, this frame's delta included (scaled / unscaled).
  static float time();
  static double timeAsDouble();
  static float unscaledTime();
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float seconds);
  static float fixedTime();
  // Longest frame the scaled clock advances by (longer frames are clamped).
  static float maximumDeltaTime();
  static void SetMaximumDeltaTime(float seconds);
  static int64_t frameCount();
  static float timeScale();
  // Clamped to [0, 100]; NaN and infinities are ignored.
  static void SetTimeScale(float scale);
  static bool inFixedTimeStep();
  // Wall-clock seconds since the engine was created; not affected by fixed-step mode.
  static double realtimeSinceStartup();
};

}  // namespace engine
