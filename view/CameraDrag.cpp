#include "view/CameraDrag.h"

#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Screen.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

namespace view {

void CameraDrag::Update() {
  engine::Camera* camera = engine::Camera::main();
  if (camera == nullptr) return;
  mScreenFactor = static_cast<float>(engine::Screen::height()) * 0.5f / camera->orthographicSize;
}

void CameraDrag::OnPointerDown(engine::PointerEventData& data) {
  engine::Camera* camera = engine::Camera::main();
  if (camera == nullptr) return;
  mStartCameraPos = camera->transform()->position();
  mStartTouchPos = data.position;
}

void CameraDrag::OnDrag(engine::PointerEventData& data) {
  if (mStartTouchPos.x == 0 && mStartTouchPos.y == 0) return;
  engine::Camera* camera = engine::Camera::main();
  // A zero or negative orthographic size (or no screen yet) gives no factor to divide by: the
  // camera stays where it is rather than going to infinity.
  if (camera == nullptr || !std::isfinite(mScreenFactor) || !(mScreenFactor > 0)) return;
  engine::Vector2 delta = (data.position - mStartTouchPos) * (1 / mScreenFactor);
  camera->transform()->SetPosition(mStartCameraPos - engine::Vector3{delta.x, delta.y, 0});
}

void CameraDrag::OnPointerUp(engine::PointerEventData&) {
  mStartTouchPos = {};
  mStartCameraPos = {};
}

void CameraDrag::OnCloseInput() {
  if (engine::SceneObject* input = IslandInput.get()) input->SetActive(false);
}

}  // namespace view
