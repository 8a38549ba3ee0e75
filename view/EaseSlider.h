// EaseSlider: a progress bar whose shown value catches up with its target at a capped speed
// (the whole bar in m_minDuration seconds of 60 frames), drops to a lower target at once, and
// reports each frame on which it already shows the target. Drives the slider on its object.
// Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Selectables.h"

namespace view {

class EaseSlider : public engine::Cloneable<EaseSlider> {
 public:
  EaseSlider() = default;
  // A copy (Instantiate) takes the speed, the target and the shown value, and drives the copy's
  // slider when the slider was copied with it. The callback stays with the original.
  EaseSlider(const EaseSlider& o)
      : engine::Cloneable<EaseSlider>(o), m_minDuration(o.m_minDuration), m_slider(o.m_slider), m_value(o.m_value), m_shown(o.m_shown) {}

  // Seconds for an empty bar to fill; zero, negative or NaN jumps to the target in one frame.
  float m_minDuration = 2;
  // Called with the target on every frame that began with the bar already showing it.
  std::function<void(float)> consistencyCallback;

  engine::Slider* slider() const { return m_slider.get(); }
  void SetSlider(engine::Slider* s) { m_slider = engine::Ref<engine::Slider>(s); }

  void SetValue(float value);  // clamped to [0, 1]; NaN keeps the target
  float GetValue() const { return m_value; }
  float GetValueForDisplay() const;
  std::string TypeName() const override { return "EaseSlider"; }

 protected:
  void Awake() override;
  void Update() override;
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_slider); }

 private:
  double Shown() const;

  engine::Ref<engine::Slider> m_slider;
  float m_value = 0;
  // The shown value kept in double: the slider stores a float, and summing float steps of
  // 1/120 would take a 121st frame to reach the top.
  double m_shown = 0;
};

}  // namespace view
