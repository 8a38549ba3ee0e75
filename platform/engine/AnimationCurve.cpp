// Hermite evaluation and wrapping of animation curves.
#include "platform/engine/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Keys go through AddKey one by one, so the input may be in any order. A key with a non-finite
// time or value is dropped, and of two keys with the same time the first one stays.
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (const Keyframe& k : keys) AddKey(k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  // Equal times would divide by zero. With slope 0 the second key is then refused by AddKey as a
  // duplicate, which leaves a one-key curve that holds v0.
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.f;
  return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}
AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
  return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}
AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) { return AnimationCurve({{t0, v, 0, 0}, {t1, v, 0, 0}}); }

int AnimationCurve::AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }

int AnimationCurve::AddKey(Keyframe key) {
  // Tangents are not checked here because an infinite one has a meaning: Evaluate treats it as a
  // step.
  if (!std::isfinite(key.time) || !std::isfinite(key.value)) return -1;
  // Finds the first key not earlier than the new one, so comparing with that single key is enough
  // to detect a duplicate time.
  auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key.time, [](const Keyframe& k, float t) { return k.time < t; });
  if (it != m_keys.end() && it->time == key.time) return -1;
  auto at = m_keys.insert(it, key);  // insert first: it may reallocate
  return int(at - m_keys.begin());
}

bool AnimationCurve::RemoveKey(int index) {
  if (index < 0 || index >= int(m_keys.size())) return false;
  m_keys.erase(m_keys.begin() + index);
  return true;
}

float AnimationCurve::Evaluate(float t) const {
  if (m_keys.empty()) return 0;
  const Keyframe& first = m_keys.front();
  const Keyframe& last = m_keys.back();
  if (m_keys.size() == 1 || std::isnan(t)) return first.value;
  // Times are strictly increasing, so two or more keys give a span above zero for the fmod calls
  // below.
  float start = first.time, span = last.time - first.time;
  auto wrap = [&](WrapMode mode) {
    if (mode == WrapMode::Loop) {
      // fmod keeps the sign of its first argument, hence the correction. With keys at 0 and 2, t =
      // -0.5 gives r = -0.5 and wraps to 1.5.
      float r = std::fmod(t - start, span);
      t = start + (r < 0 ? r + span : r);
    } else if (mode == WrapMode::PingPong) {
      float r = std::fmod(t - start, 2 * span);
      if (r < 0) r += 2 * span;
      // The second half of the double-length period runs backwards. With keys at 0 and 2, t = 3
      // gives r = 3, which mirrors to 4 - 3 = 1.
      t = start + (r > span ? 2 * span - r : r);
    }
  };
  if (t < start) {
    wrap(preWrapMode);
    // The modes other than Loop and PingPong leave t untouched, so it is still outside and the end
    // value holds.
    if (t < start) return first.value;
  } else if (t > last.time) {
    wrap(postWrapMode);
    if (t > last.time) return last.value;
  }
  // Finds the first key strictly later than t, so a time exactly on a key starts the segment to
  // its right. On the last key there is no such segment and its value is returned.
  auto hi = std::upper_bound(m_keys.begin(), m_keys.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
  if (hi == m_keys.end()) return last.value;
  if (hi == m_keys.begin()) return first.value;
  const Keyframe& k0 = *(hi - 1);
  const Keyframe& k1 = *hi;
  float dt = k1.time - k0.time;
  // An infinite tangent is a step: hold the left key's value.
  if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
  float s = (t - k0.time) / dt, s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  // Tangents are slopes per unit of time, and dt scales them to the 0 to 1 range of s. Linear(0,
  // 0, 2, 4) at t = 1 has s = 0.5 and slope 2: 0 + 0.5 + 2 - 0.5 = 2.
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

}  // namespace engine
