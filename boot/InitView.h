// The loading screen of the start-up scene: a status line, a progress bar with an eased
// display value, and the network error window (retry, exit) over a dimming mask.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/Selectables.h"
#include "view/EaseSlider.h"

class InitializeManager;

enum class InitViewState : int32_t { CheckUpdate = 0, Download = 1, Initialize = 2 };

class InitView : public engine::Component {
 public:
  // Found by name under this object when the scene sets none: "SliderText", "Slider",
  // "ErrorWindow" (with "RetryButton" and "ExitButton"), "Mask". A "Slider" object with a plain
  // slider widget gets its EaseSlider here.
  engine::Ref<engine::Text> _sliderText;
  engine::Ref<view::EaseSlider> _slider;
  engine::Ref<engine::SceneObject> _errorWindow;
  engine::Ref<engine::Image> _mask;
  engine::Ref<InitializeManager> _manager;  // null: the driver on this object or above

  void UpdateState(InitViewState state);
  void UpdateProgress(float fProgress, double flTotalInBytes);
  bool IsStillDownloading() const;
  void OpenNetworkErrorWindow();
  void OnRetryBtnClick();
  void OnExitBtnClick();

  InitViewState state() const { return _state; }
  // The bar's displayed value: it follows the value set, eased over a few frames.
  float displayedProgress() const;

  std::string TypeName() const override { return "InitView"; }

 protected:
  void Awake() override;

 private:
  void SetStatus(const std::string& text);

  InitViewState _state = InitViewState::Initialize;
};
