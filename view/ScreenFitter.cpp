/*
 * Sets a camera's view height and gives canvas scalers a reference resolution with the screen's
 * proportions, once on wake or whenever the static FitScreen is called.
 */
#include "view/ScreenFitter.h"

#include <cmath>

#include "platform/engine/Log.h"
#include "platform/engine/Screen.h"

namespace view {

void ScreenFitter::FitScreen(float ratio, engine::Camera* camera,
                             const std::optional<std::vector<engine::Ref<engine::CanvasScaler>>>& canvasScaler) {
  // Half the visible height, so 4.8 shows 9.6 units.
  if (camera != nullptr) camera->orthographicSize = kOrthographicSize;
  if (!canvasScaler) return;
  if (!(ratio > 0) || !std::isfinite(ratio)) {
    engine::Log::Warningf("ScreenFitter: screen aspect {} is not a positive number; canvas scalers left as they are", ratio);
    return;
  }
  // A 1920 x 1080 screen has ratio 1.778 and gets a reference of about 1707 x 960.
  for (const auto& ref : *canvasScaler)
    if (engine::CanvasScaler* scaler = ref.get()) scaler->referenceResolution = {ratio * kReferenceHeight, kReferenceHeight};
}

void ScreenFitter::Awake() {
  int h = engine::Screen::height();
  float ratio = h > 0 ? float(engine::Screen::width()) / float(h) : 0.f;
  FitScreen(ratio, mainCamera.get(), canvasScaler);
}

}  // namespace view
