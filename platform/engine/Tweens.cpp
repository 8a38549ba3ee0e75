#include "platform/engine/Tweens.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace engine {

float Evaluate(Ease ease, float t) {
  constexpr float kPi = 3.14159265358979f;
  t = std::clamp(t, 0.f, 1.f);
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
      constexpr float c1 = 1.70158f, c3 = c1 + 1;
      float u = t - 1;
      return 1 + c3 * u * u * u + c1 * u * u;
    }
  }
  return t;
}

Tween& Tween::SetEase(Ease ease) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) s->ease = ease;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) {
      s->loops = loops == 0 ? 1 : loops;
      s->loopType = type;
    }
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) s->delay = TimeState::FromSeconds(std::max(0.f, seconds));
  return *this;
}
Tween& Tween::SetUnscaled(bool unscaled) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) s->unscaled = unscaled;
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) s->onComplete = std::move(callback);
  return *this;
}
void Tween::Kill(bool complete) {
  if (m_owner)
    if (auto* s = m_owner->Find(m_id)) m_owner->Finish(*s, complete);
}
bool Tween::IsActive() const { return m_owner && const_cast<Tweens*>(m_owner)->Find(m_id) != nullptr; }

Tweens::~Tweens() = default;

Tweens::State* Tweens::Find(uint64_t id) {
  for (auto& s : m_tweens)
    if (s->id == id) return s->dead ? nullptr : s.get();
  return nullptr;
}

Tween Tweens::To(Object* target, float duration, std::function<void(float, int)> apply, std::function<void()> begin) {
  auto s = std::make_unique<State>();
  s->id = m_nextId++;
  s->target = Ref<Object>(target);
  s->hasTarget = target != nullptr;
  s->duration = TimeState::FromSeconds(std::max(0.f, duration));
  s->apply = std::move(apply);
  s->begin = std::move(begin);
  uint64_t id = s->id;
  m_tweens.push_back(std::move(s));
  return Tween(this, id);
}

Tween Tweens::Float(Object* target, float from, float to, float duration, std::function<void(float)> setter) {
  return To(target, duration, [from, to, setter = std::move(setter)](float t, int loop) {
    setter(from + (to - from) * (t + static_cast<float>(loop)));
  });
}

namespace {
// Shared start value captured when the tween begins.
template <typename T>
struct Start {
  T value{};
};

// A vector property of a transform moving from its value when the tween begins to `to`.
struct VectorTrack {
  std::function<void(float, int)> apply;
  std::function<void()> begin;
};

VectorTrack TrackVector(Transform* tr, Vector3 to, Vector3 (Transform::*get)() const, void (Transform::*set)(Vector3)) {
  auto start = std::make_shared<Start<Vector3>>();
  Ref<Transform> ref(tr);
  return {[ref, start, to, set](float t, int loop) {
            if (auto* x = ref.get()) (x->*set)(start->value + (to - start->value) * (t + static_cast<float>(loop)));
          },
          [ref, start, get] {
            if (auto* x = ref.get()) start->value = (x->*get)();
          }};
}
}  // namespace

Tween Tweens::LocalMove(Transform* tr, Vector3 to, float duration) {
  auto track = TrackVector(tr, to, &Transform::localPosition, &Transform::SetLocalPosition);
  return To(tr, duration, std::move(track.apply), std::move(track.begin));
}

Tween Tweens::Move(Transform* tr, Vector3 to, float duration) {
  auto track = TrackVector(tr, to, &Transform::position, &Transform::SetPosition);
  return To(tr, duration, std::move(track.apply), std::move(track.begin));
}

Tween Tweens::Scale(Transform* tr, Vector3 to, float duration) {
  auto track = TrackVector(tr, to, &Transform::localScale, &Transform::SetLocalScale);
  return To(tr, duration, std::move(track.apply), std::move(track.begin));
}

Tween Tweens::LocalRotateBy(Transform* tr, Vector3 eulerDelta, float duration) {
  auto start = std::make_shared<Start<Quaternion>>();
  Ref<Transform> ref(tr);
  return To(
      tr, duration,
      [ref, start, eulerDelta](float t, int loop) {
        if (auto* x = ref.get())
          x->SetLocalRotation(start->value * Quaternion::Euler(eulerDelta * (t + static_cast<float>(loop))));
      },
      [ref, start] {
        if (auto* x = ref.get()) start->value = x->localRotation();
      });
}

void Tweens::Apply(State& s, int64_t localTime) {
  if (s.duration <= 0) {
    s.apply(Evaluate(s.ease, 1), 0);
    return;
  }
  int loop = static_cast<int>(localTime / s.duration);
  float frac = static_cast<float>(static_cast<double>(localTime % s.duration) / static_cast<double>(s.duration));
  if (s.loops > 0 && loop >= s.loops) {
    loop = s.loops - 1;
    frac = 1;
  }
  bool backwards = s.loopType == LoopType::Yoyo && (loop % 2 == 1);
  float eased = Evaluate(s.ease, backwards ? 1 - frac : frac);
  s.apply(eased, s.loopType == LoopType::Incremental ? loop : 0);
}

void Tweens::Finish(State& s, bool complete) {
  if (s.dead) return;
  s.dead = true;
  m_dirty = true;
  if (!complete) return;
  if (!s.started && s.begin) s.begin();
  int64_t end = s.loops > 0 ? s.duration * s.loops : s.duration;
  Apply(s, end);
  if (s.onComplete) s.onComplete();
}

void Tweens::Tick(int64_t delta, int64_t unscaledDelta) {
  const size_t n = m_tweens.size();  // tweens made during callbacks start next tick
  for (size_t i = 0; i < n; ++i) {
    State* s = m_tweens[i].get();
    if (s->dead) continue;
    if (s->hasTarget && (!s->target || s->target->IsPendingDestroy())) {
      s->dead = true;
      m_dirty = true;
      continue;
    }
    s->elapsed += s->unscaled ? unscaledDelta : delta;
    if (s->elapsed < s->delay) continue;
    int64_t local = s->elapsed - s->delay;
    try {
      if (!s->started) {
        s->started = true;
        if (s->begin) s->begin();
      }
      int64_t total = s->loops > 0 ? s->duration * s->loops : -1;
      if (total >= 0 && local >= total) {
        Finish(*s, true);
      } else {
        Apply(*s, local);
      }
    } catch (const std::exception& e) {
      Log::Errorf("Tween on {} failed: {}", s->target ? s->target->Describe() : std::string("(no target)"), e.what());
      s->dead = true;
      m_dirty = true;
    }
  }
  if (m_dirty) {
    m_dirty = false;
    std::erase_if(m_tweens, [](const auto& s) { return s->dead; });
  }
}

int Tweens::KillAll(bool complete) {
  int killed = 0;
  for (size_t i = 0; i < m_tweens.size(); ++i)
    if (!m_tweens[i]->dead) {
      Finish(*m_tweens[i], complete);
      ++killed;
    }
  return killed;
}

int Tweens::Kill(const Object* target, bool complete) {
  int killed = 0;
  for (size_t i = 0; i < m_tweens.size(); ++i) {
    State& s = *m_tweens[i];
    if (!s.dead && s.hasTarget && s.target.get() == target) {
      Finish(s, complete);
      ++killed;
    }
  }
  return killed;
}

size_t Tweens::activeCount() const {
  return static_cast<size_t>(std::count_if(m_tweens.begin(), m_tweens.end(), [](const auto& s) { return !s->dead; }));
}

}  // namespace engine
