#include "view/EaseSlider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace view {

void EaseSlider::Awake() {
  if (!m_slider) m_slider = engine::Ref<engine::Slider>(sceneObject()->GetComponent<engine::Slider>());
}

void EaseSlider::SetValue(float value) {
  if (std::isnan(value)) return;
  m_value = std::clamp(value, 0.f, 1.f);
}

double EaseSlider::Shown() const {
  engine::Slider* s = m_slider.get();
  if (s == nullptr) return m_shown;
  // Someone else set the slider (a script, a drag): take its value from there.
  return static_cast<float>(m_shown) == s->value() ? m_shown : static_cast<double>(s->value());
}

float EaseSlider::GetValueForDisplay() const {
  engine::Slider* s = m_slider.get();
  return s != nullptr ? s->value() : static_cast<float>(m_shown);
}

void EaseSlider::Update() {
  if (engine().clock().deltaNs == 0) return;
  double shown = Shown();
  double diff = static_cast<double>(m_value) - shown;
  bool consistent = diff == 0;
  double maxStep = m_minDuration > 0 ? 1.0 / m_minDuration / 60.0 : std::numeric_limits<double>::infinity();
  // A last step within rounding of a whole one is taken whole, so the bar fills in exactly
  // m_minDuration x 60 frames.
  double step = diff <= maxStep * (1 + 1e-9) ? diff : maxStep;
  m_shown = shown + step;
  if (engine::Slider* s = m_slider.get()) s->SetValue(static_cast<float>(m_shown));
  if (consistent && consistencyCallback) consistencyCallback(m_value);
}

}  // namespace view
