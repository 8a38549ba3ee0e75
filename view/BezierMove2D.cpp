/*
 * Evaluates a cubic curve for each axis and moves a transform along it frame by frame. MoveTo
 * stores the curve, resets the elapsed time and places the object at the start. While a move runs,
 * Update adds the frame's nanoseconds, places the object at the resulting fraction and, once the
 * duration is reached, stops and calls back.
 */
#include "view/BezierMove2D.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace view {

float BezierConfig::Curve(float a, float b, float c, float d, float t, EBezierEaseType ease) {
  // Sine easing starts fast and ends slowly: t = 0.5 becomes about 0.707.
  if (ease == EBezierEaseType::Sin) t = std::sin(t * std::numbers::pi_v<float> / 2);
  float u = 1 - t;
  return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d;
}

engine::Vector2 BezierConfig::At(float t) const {
  return {Curve(from.x, control1.x, control2.x, to.x, t, easeType), Curve(from.y, control1.y, control2.y, to.y, t, easeType)};
}

void BezierMove2D::Place(engine::Vector2 xy) {
  engine::Transform* t = transform();
  if (t == nullptr) return;
  if (m_config.posType == EBezierPosType::Local) {
    engine::Vector3 p = t->localPosition();
    t->SetLocalPosition({xy.x, xy.y, p.z});
  } else {
    engine::Vector3 p = t->position();
    t->SetPosition({xy.x, xy.y, p.z});
  }
}

float BezierMove2D::runTime() const { return static_cast<float>(engine::TimeState::ToSeconds(m_runNs)); }

void BezierMove2D::MoveTo(const BezierConfig& config, float seconds, std::function<void()> onArrive) {
  m_config = config;
  m_moveTime = seconds;
  // Rounding removes float noise: 0.1f is slightly above 0.1 as a double and becomes exactly
  // 100000 microseconds.
  m_moveNs = seconds > 0 ? engine::TimeState::FromSeconds(std::round(static_cast<double>(seconds) * 1e6) / 1e6) : 0;
  m_running = true;
  m_runNs = 0;
  Place(m_config.from);
  m_arriveCallback = std::move(onArrive);
}

void BezierMove2D::Update() {
  if (!m_running) return;
  m_runNs += engine().clock().deltaNs;
  float t = m_moveNs > 0 ? static_cast<float>(static_cast<double>(m_runNs) / static_cast<double>(m_moveNs)) : 1;
  Place(m_config.At(t));
  if (m_runNs >= m_moveNs) {
    m_running = false;
    // Moved out first: the callback may start the next move.
    std::function<void()> callback = std::move(m_arriveCallback);
    // Cleared before the call, since clearing it afterwards would erase the callback of a move
    // started inside.
    m_arriveCallback = nullptr;
    if (callback) callback();
  }
}

}  // namespace view
