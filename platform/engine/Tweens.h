// Tweens: the tween library. A tween moves a value from a start to an end over a duration with
// an easing, after an optional delay, optionally looping, and is usually bound to an object: it
// dies with it. A sequence is a tween made of others placed on a timeline (append, join,
// insert, intervals, callbacks); it drives them, so they play nowhere else. The loop ticks
// tweens after routines and before LateUpdate. Time is whole nanoseconds, as the loop's, so a
// tween of N frames ends exactly on frame N. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"

namespace engine {

class Graphic;
class RectTransform;
class Transform;
class Tweens;
struct Color;

enum class Ease {
  Linear, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic, InSine, OutSine, InOutSine, OutBack,
  InBack, InOutBack, InExpo, OutExpo, InOutExpo, InQuart, OutQuart, InOutQuart, OutBounce, InBounce, InOutBounce,
  OutElastic, InElastic,
};
constexpr int kEaseCount = static_cast<int>(Ease::InElastic) + 1;
enum class LoopType { Restart, Yoyo, Incremental };

float Evaluate(Ease ease, float t);

// A handle on a tween; all operations do nothing once the tween is gone (completed or killed)
// or its engine has ended. A tween placed in a sequence is driven by it: its own Kill, Pause
// and Play do nothing (kill or pause the sequence).
class Tween {
 public:
  Tween() = default;
  Tween& SetEase(Ease ease);
  // loops: -1 for endless (played once inside a sequence). Incremental continues from where
  // each loop ended.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetDelay(float seconds);
  Tween& SetUnscaled(bool unscaled = true);
  Tween& OnComplete(std::function<void()> callback);
  // Runs after every tick that changed the value.
  Tween& OnUpdate(std::function<void()> callback);
  // complete: jump to the end (and run OnComplete) instead of stopping where it is.
  void Kill(bool complete = false);
  void Complete() { Kill(true); }
  void Pause();
  void Play();
  bool IsActive() const;
  bool IsPlaying() const;
  bool IsNested() const;
  // Seconds into the tween (its delay included), and its whole length (delay + duration x
  // loops; -1 when endless).
  float Elapsed() const;
  float Duration() const;
  // Spans saturate here (about 146 years): past it a finite tween plays as if endless.
  static constexpr int64_t kMaxSpan = int64_t{1} << 62;

  // Sequences (a Tween made by Tweens::Sequence). The tween added is taken out of play and
  // driven by the sequence; adding a tween that is gone, already nested, the sequence itself,
  // or to a sequence that has started, does nothing and returns false.
  bool Append(const Tween& t);
  bool Join(const Tween& t);  // starts with the last appended or joined item
  bool Insert(float atSeconds, const Tween& t);
  bool AppendInterval(float seconds);
  bool PrependInterval(float seconds);
  bool AppendCallback(std::function<void()> callback);
  bool InsertCallback(float atSeconds, std::function<void()> callback);
  bool IsSequence() const;
  // The handle came from Tweens::Sequence. Ids are never reused, so a handle made any other way
  // never names a sequence: IsSequence() stays false for it, known without a lookup.
  bool MadeAsSequence() const { return m_sequence; }

  uint64_t id() const { return m_id; }

 private:
  friend class Tweens;
  Tween(Tweens* owner, uint64_t id) : m_owner(owner), m_id(id) {}
  Tweens* Owner() const;
  Tweens* m_owner = nullptr;
  uint64_t m_id = 0;
  bool m_sequence = false;
};

class Tweens {
 public:
  Tweens();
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
  // To these local Euler angles, each axis the short way round.
  Tween LocalRotate(Transform* t, Vector3 euler, float duration);
  Tween AnchorPos(RectTransform* t, Vector2 to, float duration);
  Tween Fade(Graphic* g, float alpha, float duration);
  Tween ColorTo(Graphic* g, Color to, float duration);
  // An empty sequence (see Tween::Append).
  Tween Sequence();

  // Main thread: advances every tween.
  void Tick(int64_t deltaNs, int64_t unscaledDeltaNs);
  // Returns how many tweens were killed (nested ones go with their sequence and are not counted).
  int KillAll(bool complete = false);
  int Kill(const Object* target, bool complete = false);
  size_t activeCount() const;
  // The live targets of tweens that are playing (not paused, not in a sequence), each once,
  // in the order their first tween was made. Appends to out.
  void PlayingTargets(std::vector<Object*>& out) const;

 private:
  friend class Tween;
  struct Child {
    uint64_t id;
    int64_t start;
  };
  struct Callback {
    int64_t at;
    std::function<void()> fn;
  };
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
    bool paused = false;
    bool nested = false;
    bool sequence = false;
    bool completedOnce = false;  // nested: OnComplete ran in this pass of its sequence
    std::function<void(float, int)> apply;
    std::function<void()> begin;
    std::function<void()> onComplete;
    std::function<void()> onUpdate;
    // Sequences only.
    std::vector<Child> children;
    std::vector<Callback> callbacks;
    int64_t lastStart = 0;  // where the last appended item starts (what Join joins)
    int64_t prevLocal = -1;  // the last position callbacks were fired up to
    int64_t loopIndex = 0;
  };
  State* Find(uint64_t id) const;
  State* FindAny(uint64_t id) const;
  void Finish(State& s, bool complete);
  // Positions s at localTime (its delay excluded) and calls its hooks.
  void Apply(State& s, int64_t localTime);
  void ApplySequence(State& s, int64_t localTime);
  void Position(State& s, int64_t pos);
  static constexpr int64_t kMaxSpan = Tween::kMaxSpan;
  static int64_t Total(int64_t duration, int loops);  // duration x loops (one loop when endless)
  static int64_t Span(const State& s);  // delay + duration x loops; -1 endless
  bool Place(State& seq, const Tween& t, int64_t at, bool join);
  void MarkDead(State& s);

  std::vector<std::unique_ptr<State>> m_tweens;
  std::unordered_map<uint64_t, State*> m_byId;
  uint64_t m_nextId = 1;
  bool m_dirty = false;
};

}  // namespace engine
