// BezierMove2D: moves its object along a cubic Bézier curve in the plane (x and y; z kept), in
// local or world coordinates, over a duration, then calls back once. BezierConfig is the
// curve as scripts fill it in. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace view {

enum class EBezierPosType { Local = 0, World = 1 };
enum class EBezierEaseType { Linear = 0, Sin = 1 };

struct BezierConfig {
  engine::Vector2 control1;
  engine::Vector2 control2;
  engine::Vector2 to;
  engine::Vector2 from;
  EBezierPosType posType = EBezierPosType::World;
  EBezierEaseType easeType = EBezierEaseType::Linear;

  // The curve through a (t = 0) and d (t = 1) pulled by b and c, at t (not clamped: a last
  // frame past the duration gives t above 1; Sin easing maps it back below).
  static float Curve(float a, float b, float c, float d, float t, EBezierEaseType ease);
  engine::Vector2 At(float t) const;
};

class BezierMove2D : public engine::Cloneable<BezierMove2D> {
 public:
  BezierMove2D() = default;
  // A copy (Instantiate) keeps the curve and duration it was last given but stands still where
  // the copy was placed: the move in progress and its callback are the original's.
  BezierMove2D(const BezierMove2D& o) : engine::Cloneable<BezierMove2D>(o), m_config(o.m_config), m_moveTime(o.m_moveTime) {}

  // Starts (or restarts) a move from config.from: the object goes there at once. An earlier
  // move's callback is dropped uncalled. A duration that is not positive (or NaN) arrives at
  // `to` on the next frame instead of dividing by it.
  void MoveTo(const BezierConfig& config, float seconds, std::function<void()> onArrive);

  const BezierConfig& config() const { return m_config; }
  float moveTime() const { return m_moveTime; }
  float runTime() const;
  bool running() const { return m_running; }
  std::string TypeName() const override { return "BezierMove2D"; }

 protected:
  void Update() override;
  // The callback goes with the component's activity; the move itself stays, so a mover that is
  // enabled again carries on without calling back.
  void OnDisable() override { m_arriveCallback = nullptr; }
  void OnDestroy() override { m_arriveCallback = nullptr; }

 private:
  void Place(engine::Vector2 xy);

  BezierConfig m_config;
  float m_moveTime = 0;
  // Counted in whole nanoseconds, as the loop's clock, against the duration rounded to the
  // microsecond: float seconds summed frame by frame would make a 1 s move take 51 frames of 0.02.
  int64_t m_runNs = 0;
  int64_t m_moveNs = 0;
  bool m_running = false;
  std::function<void()> m_arriveCallback;
};

}  // namespace view
