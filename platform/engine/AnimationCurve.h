// Animation curves: keys with tangents, cubic Hermite between them, and what happens outside
// the keys' time range (clamp, loop, ping-pong). Plain values; any thread that owns one.
#pragma once

#include <vector>

namespace engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

enum class WrapMode { Default, Once, Loop, PingPong, ClampForever };

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);
  static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
  static AnimationCurve Constant(float t0, float t1, float value);

  // Outside the keys: Default, Once and ClampForever hold the end value.
  WrapMode preWrapMode = WrapMode::ClampForever;
  WrapMode postWrapMode = WrapMode::ClampForever;

  // 0 with no keys; the key's value with one. NaN time answers the first key's value.
  float Evaluate(float time) const;
  // Inserted in time order; -1 (nothing added) when a key has that time already or a value
  // is not finite.
  int AddKey(float time, float value);
  int AddKey(Keyframe key);
  bool RemoveKey(int index);
  const std::vector<Keyframe>& keys() const { return m_keys; }
  int length() const { return int(m_keys.size()); }

 private:
  std::vector<Keyframe> m_keys;
};

}  // namespace engine
