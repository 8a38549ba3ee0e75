// Tweens: a minimal tween facility. A tween moves a value from a start to an end over a
// duration with an easing, optionally looping, and is usually bound to an object: it dies
// with it. The loop ticks tweens after routines and before LateUpdate. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

namespace engine {

class Transform;
class Tweens;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InSine, OutSine, InOutSine, OutBack };
enum class LoopType { Restart, Yoyo, Incremental };

float Evaluate(Ease ease, float t);

// A handle on a tween; all operations do nothing once the tween is gone (completed or killed).
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  // loops: -1 for endless. Incremental continues from where each loop ended.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetDelay(float seconds);
  Tween& SetUnscaled(bool unscaled = true);
  Tween& OnComplete(std::function<void()> callback);
  // complete: jump to the end (and run OnComplete) instead of stopping where it is.
  void Kill(bool complete = false);
  bool IsActive() const;
  uint64_t id() const { return m_id; }

 private:
  friend class Tweens;
  Tween(Tweens* owner, uint64_t id) : m_owner(owner), m_id(id) {}
  Tweens* m_owner = nullptr;
  uint64_t m_id = 0;
};

class Tweens {
 public:
  Tweens() { m_tweens.reserve(16); }
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  // The general form: apply(eased progress in [0,1], completed loop count) is called each tick.
  // begin runs once, when the tween starts after its delay (to capture start values).
  Tween To(Object* target, float duration, std::function<void(float t, int loop)> apply,
           std::function<void()> begin = {});
  Tween Float(Object* target, float from, float to, float duration, std::function<void(float)> setter);
  Tween LocalMove(Transform* t, Vector3 to, float duration);
  Tween Move(Transform* t, Vector3 to, float duration);
  Tween Scale(Transform* t, Vector3 to, float duration);
  // Rotates the local rotation by eulerDelta degrees (beyond 360 allowed).
  Tween LocalRotateBy(Transform* t, Vector3 eulerDelta, float duration);

  // Main thread: advances every tween. Time is kept in whole nanoseconds, as the loop's, so
  // a tween of N frames ends exactly on frame N.
  void Tick(int64_t deltaNs, int64_t unscaledDeltaNs);
  // Returns how many tweens were killed.
  int KillAll(bool complete = false);
  int Kill(const Object* target, bool complete = false);
  size_t activeCount() const;

 private:
  friend class Tween;
  struct State {
    uint64_t id;
    Ref<Object> target;
    bool hasTarget;
    int64_t duration;
    int64_t delay = 0;
    int64_t elapsed = 0;
    Ease ease = Ease::OutQuad;
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    bool unscaled = false;
    bool started = false;
    bool dead = false;
    std::function<void(float, int)> apply;
    std::function<void()> begin;
    std::function<void()> onComplete;
  };
  State* Find(uint64_t id);
  void Finish(State& s, bool complete);
  void Apply(State& s, int64_t localTime);

  std::vector<std::unique_ptr<State>> m_tweens;
  uint64_t m_nextId = 1;
  bool m_dirty = false;
};

}  // namespace engine
