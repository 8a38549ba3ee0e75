/*
 * Runs timed animations of object properties, alone or arranged in sequences. To creates a State
 * that the library owns, and a Tween handle reaches it by id through Find, so a handle to an ended
 * tween does nothing. Tick advances the top-level states, and Apply turns their time into a loop
 * number and an eased fraction for the setter. A sequence has no setter: ApplySequence and
 * Position place its children and callbacks on its own timeline. Loops, delays and sequence
 * contents have to be set before the first step that starts the tween. Ended states are only
 * marked dead and are freed at the end of a Tick, so references held during callbacks stay valid.
 */
#include "platform/engine/Tweens.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/Log.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

// Seconds as given (floats) to whole nanoseconds, by way of the nearest microsecond: 0.1f is
// 0.100000001 s, and a tween of 0.1 s must end on the fifth 0.02 s frame, not the sixth.
int64_t Nanos(float seconds) {
  // 0.1f becomes 100,000,000 ns, exactly five steps of 20,000,000; converted directly it would be
  // 100,000,001 ns and need a sixth.
  double s = std::round(static_cast<double>(seconds) * 1e6) / 1e6;
  return TimeState::FromSeconds(s);
}

// Four parabolas that meet at height 1: at t = 1/2.75 the first gives 7.5625 / 7.5625 = 1, and the
// second starts at 0.25 + 0.75 = 1. Between the meeting points the value dips to 0.75, 0.9375 and
// 0.984375.
float OutBounce(float t) {
  constexpr float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5f / d1;
    return n1 * t * t + 0.75f;
  }
  if (t < 2.5f / d1) {
    t -= 2.25f / d1;
    return n1 * t * t + 0.9375f;
  }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}

}  // namespace

// Input is held to [0, 1], but the Back and Elastic curves leave that range on the way, so setters
// must accept values somewhat before the start or past the end.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.f, 1.f);
  // c3 is c1 + 1 so that InBack ends at c3 - c1 = 1.
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return t * (2 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : (t - 1) * (2 * t - 2) * (2 * t - 2) + 1;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::OutBack: {
      float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    // The power alone gives 2^-10, about 0.001, at t = 0, and the property would jump at the
    // start. The other Expo cases pin their ends for the same reason.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.f, 10 * t - 10);
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1 - std::pow(1 - t, 4.f);
    case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.f) / 2;
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    // Each half is a bounce at half height: t = 0.25 gives (1 - OutBounce(0.5)) / 2 = (1 -
    // 0.765625) / 2, about 0.117.
    case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    case Ease::OutElastic: {
      // Without this the formula would end at about 1.0005 and leave the property slightly off its
      // target.
      if (t == 0 || t == 1) return t;
      return std::pow(2.f, -10 * t) * std::sin((t * 10 - 0.75f) * (2 * kPi / 3)) + 1;
    }
    case Ease::InElastic: {
      if (t == 0 || t == 1) return t;
      return -std::pow(2.f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * kPi / 3));
    }
  }
  return t;
}

// ---- the handle ---------------------------------------------------------------------------

Tweens* Tween::Owner() const {
  // A handle may outlive its engine (a script keeps it): it then holds nothing.
  Engine* e = Engine::Current();
  // m_owner may point to a library that is gone, so it is compared by address and not followed
  // until it matches the current engine's.
  return m_owner != nullptr && e != nullptr && &e->tweens() == m_owner ? m_owner : nullptr;
}

// Works on a running tween too, from its next step; loops and delay are fixed once it has started.
Tween& Tween::SetEase(Ease ease) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id)) s->ease = ease;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id); s && !s->started) {
      // 0 means one pass, and negative counts become -1, the mark for endless.
      s->loops = loops == 0 ? 1 : (loops < 0 ? -1 : loops);
      s->loopType = type;
    }
  return *this;
}
// A non-finite delay is ignored, as clamp would let NaN through. Refused after the start, since
// the local time is elapsed minus delay and a change would make the tween jump.
Tween& Tween::SetDelay(float seconds) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id); s && !s->started && std::isfinite(seconds))
      s->delay = Nanos(std::clamp(seconds, 0.f, 1e6f));
  return *this;
}
Tween& Tween::SetUnscaled(bool unscaled) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id)) s->unscaled = unscaled;
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id)) s->onComplete = std::move(callback);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> callback) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id)) s->onUpdate = std::move(callback);
  return *this;
}
// A nested tween is left alone here and in Pause and Play: its sequence drives it and decides when
// it ends.
void Tween::Kill(bool complete) {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id); s && !s->nested) o->Finish(*s, complete);
}
void Tween::Pause() {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id); s && !s->nested) s->paused = true;
}
void Tween::Play() {
  if (auto* o = Owner())
    if (auto* s = o->Find(m_id); s && !s->nested) s->paused = false;
}
bool Tween::IsActive() const {
  auto* o = Owner();
  return o != nullptr && o->Find(m_id) != nullptr;
}
bool Tween::IsPlaying() const {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s != nullptr && !s->paused;
}
bool Tween::IsNested() const {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s != nullptr && s->nested;
}
// Includes time spent in the delay. It stands still while the tween is nested, because Tick passes
// nested tweens over.
float Tween::Elapsed() const {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s ? static_cast<float>(TimeState::ToSeconds(s->elapsed)) : 0.f;
}
// Delay plus the loops together; -1 for an endless tween, 0 when the handle holds nothing.
float Tween::Duration() const {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  if (s == nullptr) return 0;
  int64_t span = Tweens::Span(*s);
  return span < 0 ? -1.f : static_cast<float>(TimeState::ToSeconds(span));
}

bool Tween::IsSequence() const {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s != nullptr && s->sequence;
}

namespace {
// 1e6 s is 1e15 ns, far inside int64, so Nanos cannot saturate on a value accepted here.
bool ValidSeconds(float s) { return std::isfinite(s) && s >= 0 && s <= 1e6f; }
// Both non-negative and at most the cap: a script appending intervals in a loop stops growing
// the sequence at the cap instead of wrapping it negative.
int64_t AddSpan(int64_t a, int64_t b) { return std::min(a + b, Tween::kMaxSpan); }
}  // namespace

bool Tween::Append(const Tween& t) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s && o->Place(*s, t, s->duration, false);
}
// The 0 is not used: with join set, Place takes the start of the item added last.
bool Tween::Join(const Tween& t) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s && o->Place(*s, t, 0, true);
}
bool Tween::Insert(float at, const Tween& t) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  return s && ValidSeconds(at) && o->Place(*s, t, Nanos(at), false);
}
bool Tween::AppendInterval(float seconds) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  if (!s || !s->sequence || s->started || !ValidSeconds(seconds)) return false;
  // A Join after an interval starts with the interval, not after it: Append of 1 s,
  // AppendInterval(0.5), then Join puts the joined tween at 1 s.
  s->lastStart = s->duration;
  s->duration = AddSpan(s->duration, Nanos(seconds));
  return true;
}
bool Tween::PrependInterval(float seconds) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  if (!s || !s->sequence || s->started || !ValidSeconds(seconds)) return false;
  int64_t shift = Nanos(seconds);
  // Items at 0 and 1 s move to 0.5 and 1.5 s after PrependInterval(0.5). lastStart moves along, so
  // a later Join still lines up with the same item.
  for (auto& c : s->children) c.start = AddSpan(c.start, shift);
  for (auto& c : s->callbacks) c.at = AddSpan(c.at, shift);
  s->lastStart = AddSpan(s->lastStart, shift);
  s->duration = AddSpan(s->duration, shift);
  return true;
}
bool Tween::AppendCallback(std::function<void()> callback) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  if (!s || !s->sequence || s->started) return false;
  s->lastStart = s->duration;
  s->callbacks.push_back({s->duration, std::move(callback)});
  return true;
}
bool Tween::InsertCallback(float at, std::function<void()> callback) {
  auto* o = Owner();
  auto* s = o ? o->Find(m_id) : nullptr;
  if (!s || !s->sequence || s->started || !ValidSeconds(at)) return false;
  int64_t when = Nanos(at);
  s->lastStart = when;
  s->callbacks.push_back({when, std::move(callback)});
  // Lengthens the sequence when needed; otherwise it would end before the position of the callback
  // is reached.
  s->duration = std::max(s->duration, when);
  return true;
}

// ---- the library --------------------------------------------------------------------------

Tweens::Tweens() { m_tweens.reserve(16); }
Tweens::~Tweens() = default;

// Also returns dead states, which stay in the map until the next sweep in Tick. Find hides them,
// and that is what makes a handle inactive at once.
Tweens::State* Tweens::FindAny(uint64_t id) const {
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}
Tweens::State* Tweens::Find(uint64_t id) const {
  State* s = FindAny(id);
  return s && !s->dead ? s : nullptr;
}

int64_t Tweens::Total(int64_t duration, int loops) {
  // duration x loops saturates: a 1e6 s tween looped 1e9 times is past any int64 of
  // nanoseconds, and a wrapped product would end it at once or make it negative.
  if (loops <= 1 || duration <= 0) return std::max<int64_t>(duration, 0);
  // Dividing the cap avoids the overflow that multiplying first could cause.
  if (duration > kMaxSpan / loops) return kMaxSpan;
  return duration * loops;
}

int64_t Tweens::Span(const State& s) {
  if (s.loops < 0) return -1;
  return AddSpan(s.delay, Total(s.duration, s.loops));
}

Tween Tweens::To(Object* target, float duration, std::function<void(float, int)> apply, std::function<void()> begin) {
  auto s = std::make_unique<State>();
  s->id = m_nextId++;
  s->target = Ref<Object>(target);
  // Tells a tween made without a target from one whose target has gone; Tick ends the second kind
  // and keeps running the first.
  s->hasTarget = target != nullptr;
  // Finiteness is tested first because clamp returns NaN for NaN. A duration of 0 jumps to the end
  // on the first step after the delay.
  s->duration = Nanos(std::isfinite(duration) ? std::clamp(duration, 0.f, 1e6f) : 0.f);
  s->apply = std::move(apply);
  s->begin = std::move(begin);
  uint64_t id = s->id;
  // The map points at the State on the heap, not into the vector, so the pointer survives the
  // growth of m_tweens.
  m_byId[id] = s.get();
  m_tweens.push_back(std::move(s));
  return Tween(this, id);
}

Tween Tweens::Sequence() {
  // The apply function stays empty; Apply branches on sequence before it would call it.
  Tween t = To(nullptr, 0, {});
  State* s = FindAny(t.id());
  s->sequence = true;
  s->ease = Ease::Linear;
  t.m_sequence = true;
  return t;
}

// Adds t to seq at the given time, or at lastStart for a join. The tween must belong to this
// library, be alive, not yet started and not already in a sequence, since two drivers would fight
// over its time. On refusal nothing has changed.
bool Tweens::Place(State& seq, const Tween& t, int64_t at, bool join) {
  State* c = t.Owner() == this ? Find(t.id()) : nullptr;
  if (!seq.sequence || seq.started || seq.dead || c == nullptr || c == &seq || c->nested || c->started) return false;
  int64_t start = join ? seq.lastStart : at;
  c->nested = true;
  // Play no longer reaches a nested tween, so an earlier pause is lifted here.
  c->paused = false;
  seq.children.push_back({c->id, start});
  seq.lastStart = start;
  // Span is -1 for an endless child, so it takes up its delay and a single pass of the sequence.
  int64_t span = c->loops < 0 ? c->delay + c->duration : Span(*c);
  seq.duration = std::max(seq.duration, AddSpan(start, span));
  return true;
}

Tween Tweens::Float(Object* target, float from, float to, float duration, std::function<void(float)> setter) {
  return To(target, duration, [from, to, setter = std::move(setter)](float t, int loop) {
    // loop is 0 except for Incremental, where each pass continues from the last: from 0 to 10,
    // halfway through loop 2, gives 10 * 2.5 = 25.
    setter(from + (to - from) * (t + static_cast<float>(loop)));
  });
}

namespace {
// Shared start value captured when the tween begins.
template <typename T>
struct Start {
  T value{};
};

// A property of an object moving from its value when the tween begins to `to`.
template <typename Obj, typename V, typename Get, typename Set>
std::pair<std::function<void(float, int)>, std::function<void()>> Track(Obj* obj, V to, Get get, Set set) {
  // Shared by the two closures: begin writes the start value and apply reads it. Reading it at the
  // beginning, not at creation, lets a delayed or appended tween start from where the object is by
  // then.
  auto start = std::make_shared<Start<V>>();
  Ref<Obj> ref(obj);
  return {[ref, start, to, set](float t, int loop) {
            if (auto* x = ref.get()) set(*x, start->value + (to - start->value) * (t + static_cast<float>(loop)));
          },
          [ref, start, get] {
            if (auto* x = ref.get()) start->value = get(*x);
          }};
}

Color Lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The shorter way round, in [-180, 180]: from 350 to 10 fmod gives -340, which becomes 20.
float ShortDelta(float from, float to) {
  float d = std::fmod(to - from, 360.f);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}
}  // namespace

Tween Tweens::LocalMove(Transform* tr, Vector3 to, float duration) {
  auto [apply, begin] = Track(tr, to, [](Transform& x) { return x.localPosition(); },
                              [](Transform& x, Vector3 v) { x.SetLocalPosition(v); });
  return To(tr, duration, std::move(apply), std::move(begin));
}

// Works in world space: SetPosition converts through the parents at each step, so the path holds
// even while a parent moves.
Tween Tweens::Move(Transform* tr, Vector3 to, float duration) {
  auto [apply, begin] = Track(tr, to, [](Transform& x) { return x.position(); }, [](Transform& x, Vector3 v) { x.SetPosition(v); });
  return To(tr, duration, std::move(apply), std::move(begin));
}

Tween Tweens::Scale(Transform* tr, Vector3 to, float duration) {
  auto [apply, begin] = Track(tr, to, [](Transform& x) { return x.localScale(); },
                              [](Transform& x, Vector3 v) { x.SetLocalScale(v); });
  return To(tr, duration, std::move(apply), std::move(begin));
}

Tween Tweens::AnchorPos(RectTransform* rt, Vector2 to, float duration) {
  auto [apply, begin] = Track(rt, to, [](RectTransform& x) { return x.anchoredPosition(); },
                              [](RectTransform& x, Vector2 v) { x.SetAnchoredPosition(v); });
  return To(rt, duration, std::move(apply), std::move(begin));
}

Tween Tweens::Fade(Graphic* g, float alpha, float duration) {
  auto [apply, begin] = Track(g, alpha, [](Graphic& x) { return x.color.a; }, [](Graphic& x, float a) { x.color.a = a; });
  return To(g, duration, std::move(apply), std::move(begin));
}

// Writes alpha as well, so with a Fade on the same graphic the one created later wins each tick.
// The loop number is ignored, so Incremental does not add up here.
Tween Tweens::ColorTo(Graphic* g, Color to, float duration) {
  auto start = std::make_shared<Start<Color>>();
  Ref<Graphic> ref(g);
  return To(
      g, duration,
      [ref, start, to](float t, int) {
        if (auto* x = ref.get()) x->color = Lerp(start->value, to, t);
      },
      [ref, start] {
        if (auto* x = ref.get()) start->value = x->color;
      });
}

Tween Tweens::LocalRotateBy(Transform* tr, Vector3 eulerDelta, float duration) {
  auto start = std::make_shared<Start<Quaternion>>();
  Ref<Transform> ref(tr);
  return To(
      tr, duration,
      [ref, start, eulerDelta](float t, int loop) {
        // Whole turns drop out before the angle reaches float: an endless incremental spin keeps
        // its precision after thousands of loops.
        auto turn = [&](float d) {
          // 90 degrees at t = 0.5 of loop 5 is 495, which becomes 135.
          return static_cast<float>(std::fmod(static_cast<double>(d) * (static_cast<double>(t) + loop), 360.0));
        };
        if (auto* x = ref.get())
          x->SetLocalRotation(start->value * Quaternion::Euler({turn(eulerDelta.x), turn(eulerDelta.y), turn(eulerDelta.z)}));
      },
      [ref, start] {
        if (auto* x = ref.get()) start->value = x->localRotation();
      });
}

Tween Tweens::LocalRotate(Transform* tr, Vector3 euler, float duration) {
  auto start = std::make_shared<Start<Vector3>>();
  Ref<Transform> ref(tr);
  return To(
      tr, duration,
      [ref, start, euler](float t, int) {
        if (auto* x = ref.get()) {
          Vector3 a = start->value;
          // Each axis takes its shorter way, so a turn of more than 180 degrees needs
          // LocalRotateBy. From 350 to 10 the angle runs up to 370, the same orientation as 10.
          Vector3 d{ShortDelta(a.x, euler.x), ShortDelta(a.y, euler.y), ShortDelta(a.z, euler.z)};
          x->SetLocalEulerAngles(a + d * t);
        }
      },
      [ref, start] {
        if (auto* x = ref.get()) start->value = x->localEulerAngles();
      });
}

// localTime counts from the end of the delay over the loops together. The value is set first and
// onUpdate runs after it, so the hook sees the new state.
void Tweens::Apply(State& s, int64_t localTime) {
  if (s.sequence) {
    ApplySequence(s, localTime);
  } else if (s.duration <= 0) {
    s.apply(Evaluate(s.ease, 1), 0);
  } else {
    // The loop count of an endless tween of short loops passes INT_MAX after weeks of play:
    // counted in 64 bits, handed on capped.
    int64_t loop = localTime / s.duration;
    float frac = static_cast<float>(static_cast<double>(localTime % s.duration) / static_cast<double>(s.duration));
    // At the exact end the division points to the start of a pass that does not exist: 2 s into
    // two loops of 1 s gives loop 2 at 0, which is turned into loop 1 at 1.
    if (s.loops > 0 && loop >= s.loops) {
      loop = s.loops - 1;
      frac = 1;
    }
    // Time is mirrored before easing, so the way back retraces the same curve in reverse.
    bool backwards = s.loopType == LoopType::Yoyo && (loop % 2 == 1);
    float eased = Evaluate(s.ease, backwards ? 1 - frac : frac);
    int shown = static_cast<int>(std::min<int64_t>(loop, std::numeric_limits<int>::max()));
    s.apply(eased, s.loopType == LoopType::Incremental ? shown : 0);
  }
  if (s.onUpdate) s.onUpdate();
}

void Tweens::ApplySequence(State& s, int64_t local) {
  const int64_t d = s.duration;
  if (d <= 0) {
    Position(s, 0);
    return;
  }
  int64_t loop = local / d, within = local % d;
  if (s.loops > 0 && loop >= s.loops) {
    loop = s.loops - 1;
    within = d;
  }
  const bool yoyo = s.loopType == LoopType::Yoyo;
  // Going from 0.98 s in one pass of a 1 s sequence to 0.02 s in the next first visits 1 s;
  // otherwise items and callbacks in the last 0.02 s would be missed.
  if (loop != s.loopIndex) {
    // Close the pass that ended (its last items and callbacks), then begin the next one.
    Position(s, yoyo && s.loopIndex % 2 == 1 ? 0 : d);
    s.loopIndex = loop;
    // -1 lies before 0, so a callback at time 0 fires again in the new pass. A yoyo keeps the
    // turning point, so a callback there does not fire twice.
    if (!yoyo) s.prevLocal = -1;
  }
  Position(s, yoyo && loop % 2 == 1 ? d - within : within);
}

// Puts the children at time pos of one pass and fires the callbacks between the previous position
// and this one. Children not reached are rewound first, then the others are applied in the order
// they were added.
void Tweens::Position(State& s, int64_t pos) {
  // Items not reached yet go back to their start, latest first, so that earlier items on the
  // same property (applied next) win.
  for (size_t i = s.children.size(); i-- > 0;) {
    State* c = FindAny(s.children[i].id);
    if (c == nullptr || (c->hasTarget && !c->target)) continue;
    // Only started children are rewound, as one that has not begun has captured no start value.
    // Clearing completedOnce lets it finish, and call onComplete, again in the next pass.
    if (pos - s.children[i].start - c->delay < 0 && c->started) {
      c->completedOnce = false;
      Apply(*c, 0);
    }
  }
  for (size_t i = 0; i < s.children.size(); ++i) {
    State* c = FindAny(s.children[i].id);
    if (c == nullptr || (c->hasTarget && !c->target)) continue;
    // At pos 1.5 s a child placed at 1 s with a delay of 0.2 s is 0.3 s into its own time.
    int64_t local = pos - s.children[i].start - c->delay;
    if (local < 0) continue;
    // begin runs once, not once per pass, so a looping sequence replays from the values found in
    // the first pass.
    if (!c->started) {
      c->started = true;
      if (c->begin) c->begin();
    }
    int64_t total = Total(c->duration, c->loops);
    if (local >= total) {
      // Finished items are not re-applied: later items on the same property keep theirs.
      if (c->completedOnce) continue;
      c->completedOnce = true;
      Apply(*c, total);
      if (c->onComplete) c->onComplete();
    } else {
      c->completedOnce = false;
      Apply(*c, local);
    }
  }
  // Callbacks whose time was crossed since the last position (either direction for yoyo).
  int64_t prev = s.prevLocal;
  // Stored before the callbacks run: one that completes the sequence leads back into Position,
  // which would otherwise fire the same callbacks again.
  s.prevLocal = pos;
  for (size_t i = 0; i < s.callbacks.size(); ++i) {
    int64_t at = s.callbacks[i].at;
    // The previous position is excluded and the new one included, so a callback at 1 s fires on
    // reaching 1 s and not again on the step that leaves it.
    bool crossed = pos >= prev ? (prev < at && at <= pos) : (pos <= at && at < prev);
    if (crossed && s.callbacks[i].fn) {
      auto fn = s.callbacks[i].fn;  // the callback may change the sequence
      fn();
    }
  }
}

// Only marks; the memory stays until the sweep in Tick, so callers up the stack may still use
// their State.
void Tweens::MarkDead(State& s) {
  s.dead = true;
  m_dirty = true;
  for (const Child& c : s.children)
    if (State* child = FindAny(c.id); child && !child->dead) MarkDead(*child);
}

void Tweens::Finish(State& s, bool complete) {
  if (s.dead) return;
  s.dead = true;  // before any hook: a hook that kills it again does nothing
  m_dirty = true;
  if (complete) {
    // A tween completed before its first step still has to capture its start value, which apply
    // uses.
    if (!s.started) {
      s.started = true;
      if (s.begin) s.begin();
    }
    Apply(s, Total(s.duration, s.loops));
  }
  // s is marked already; this call is for its children.
  MarkDead(s);
  // Runs last, when the handle already reads as inactive and the final value is in place.
  if (complete && s.onComplete) s.onComplete();
}

void Tweens::Tick(int64_t delta, int64_t unscaledDelta) {
  const size_t n = m_tweens.size();  // tweens made during callbacks start next tick
  for (size_t i = 0; i < n; ++i) {
    // The vector may grow during a callback, but the State itself does not move, and nothing is
    // erased before the loop is over, so index and pointer stay good.
    State* s = m_tweens[i].get();
    if (s->dead || s->nested || s->paused) continue;
    if (s->hasTarget && (!s->target || s->target->IsPendingDestroy())) {
      MarkDead(*s);
      continue;
    }
    s->elapsed += s->unscaled ? unscaledDelta : delta;
    if (s->elapsed < s->delay) continue;
    // Time beyond the delay is not lost: with a delay of 0.05 s and 0.02 s ticks, the third tick
    // starts the tween 0.01 s in.
    int64_t local = s->elapsed - s->delay;
    try {
      if (!s->started) {
        s->started = true;
        if (s->begin) s->begin();
      }
      // -1 marks an endless tween, which skips the finishing branch below.
      int64_t total = s->loops > 0 ? Total(s->duration, s->loops) : -1;
      if (total >= 0 && local >= total) {
        Finish(*s, true);
      } else {
        Apply(*s, local);
      }
    } catch (const std::exception& e) {
      Log::Errorf("Tween on {} failed: {}", s->target ? s->target->Describe() : std::string("(no target)"), e.what());
      // An exception ends only the tween that threw it; the rest of the tick goes on. This also
      // reaches the children if Finish was cut short.
      MarkDead(*s);
    }
  }
  if (m_dirty) {
    m_dirty = false;
    // The map entries go first, because erasing from the vector frees the states that hold the
    // ids.
    for (const auto& s : m_tweens)
      if (s->dead) m_byId.erase(s->id);
    std::erase_if(m_tweens, [](const auto& s) { return s->dead; });
  }
}

int Tweens::KillAll(bool complete) {
  int killed = 0;
  // The size is read again each time round, so a tween made by a completion hook is ended as well.
  for (size_t i = 0; i < m_tweens.size(); ++i)
    if (!m_tweens[i]->dead && !m_tweens[i]->nested) {
      Finish(*m_tweens[i], complete);
      ++killed;
    }
  return killed;
}

int Tweens::Kill(const Object* target, bool complete) {
  int killed = 0;
  for (size_t i = 0; i < m_tweens.size(); ++i) {
    State& s = *m_tweens[i];
    // Matches top-level tweens only: a sequence has no target, and its children are left to it.
    // hasTarget keeps a null argument from matching tweens made without a target.
    if (!s.dead && !s.nested && s.hasTarget && s.target.get() == target) {
      Finish(s, complete);
      ++killed;
    }
  }
  return killed;
}

// Paused tweens and those still in their delay count too; a sequence counts as one.
size_t Tweens::activeCount() const {
  return static_cast<size_t>(
      std::count_if(m_tweens.begin(), m_tweens.end(), [](const auto& s) { return !s->dead && !s->nested; }));
}

void Tweens::PlayingTargets(std::vector<Object*>& out) const {
  const size_t from = out.size();
  for (const auto& s : m_tweens) {
    if (s->dead || s->nested || s->paused || !s->hasTarget) continue;
    Object* target = s->target.get();
    // Duplicates are looked for only among the entries added by this call; what out held before is
    // neither changed nor compared.
    if (target && std::find(out.begin() + std::ptrdiff_t(from), out.end(), target) == out.end()) out.push_back(target);
  }
}

}  // namespace engine
