// ScreenFitter: lays a scene out for the screen's aspect once, when it is created: the camera
// sees 9.6 world units of height and every canvas scaler a reference 960 units tall.
#pragma once

#include <optional>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ref.h"

namespace view {

class ScreenFitter : public engine::Cloneable<ScreenFitter> {
 public:
  static constexpr float kOrthographicSize = 4.8f;
  static constexpr float kReferenceHeight = 960;

  engine::Ref<engine::Camera> mainCamera;
  // Absent means "no scalers to fit"; destroyed entries are skipped.
  std::optional<std::vector<engine::Ref<engine::CanvasScaler>>> canvasScaler;

  // ratio is width / height. A ratio that is not a positive finite number (a screen of height
  // 0) leaves the scalers alone with a warning; the camera is fitted either way.
  static void FitScreen(float ratio, engine::Camera* camera,
                        const std::optional<std::vector<engine::Ref<engine::CanvasScaler>>>& canvasScaler);

  std::string TypeName() const override { return "ScreenFitter"; }

 protected:
  void Awake() override;
  void RemapReferences(const engine::CloneMap& map) override {
    map.Remap(mainCamera);
    if (canvasScaler) map.Remap(*canvasScaler);
  }
};

}  // namespace view
