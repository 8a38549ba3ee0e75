/*
 * Sizes a root canvas so that its rectangle, once scaled, covers the screen, and computes the
 * scale for it. Refresh takes the factor from an enabled CanvasScaler on the same object, or else
 * the manual one, and writes anchors, pivot, position, size and scale to the RectTransform. Nested
 * and world-space canvases are left untouched.
 */
#include "platform/engine/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"

namespace engine {

namespace {
bool Usable(float v) { return std::isfinite(v) && v > 0; }
}  // namespace

bool Canvas::SetScaleFactor(float factor) {
  if (!Usable(factor)) return false;
  // Kept even while a scaler decides, and used once that scaler is disabled or gone.
  m_manualScale = factor;
  Refresh();
  return true;
}

bool Canvas::isRootCanvas() const {
  SceneObject* o = sceneObject();
  return o == nullptr || o->parent() == nullptr || o->parent()->GetComponentInParent<Canvas>() == nullptr;
}

Canvas* Canvas::rootCanvas() {
  Canvas* root = this;
  // Climbs to the top without stopping at the first canvas, so the outermost one wins.
  for (SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) root = c;
  return root;
}

int Canvas::effectiveSortingOrder() { return overrideSorting || isRootCanvas() ? sortingOrder : rootCanvas()->sortingOrder; }

void Canvas::Refresh() {
  SceneObject* o = sceneObject();
  if (o == nullptr || !isRootCanvas() || renderMode == RenderMode::WorldSpace) return;
  auto* scaler = o->GetComponent<CanvasScaler>();
  float scale = scaler && scaler->enabled() ? scaler->ComputeScaleFactor() : m_manualScale;
  // A screen of zero width or height can make the scaler return 0 or NaN through log2(0); 1 keeps
  // the divisions below finite.
  if (!Usable(scale)) scale = 1;
  m_scaleFactor = scale;
  RectTransform* rt = o->rectTransform();
  if (rt == nullptr) return;
  Vector2 screen = o->engine().screenSize();
  Vector2 size{screen.x / scale, screen.y / scale};
  // A screen-space canvas covers the screen wherever it sits: under a plain transform (the root
  // of a prefab, say) its centre goes to the screen's centre, in that transform's space.
  Vector2 at{};
  if (SceneObject* parent = o->parent()) at = parent->transform()->InverseTransformPoint({screen.x / 2, screen.y / 2, 0}).xy();
  // Refresh runs every frame, so an unchanged layout returns here without writing to the
  // transform.
  if (rt->sizeDelta() == size && rt->localScale() == Vector3{scale, scale, 1} && rt->anchoredPosition() == at) return;
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  rt->SetAnchoredPosition(at);
  rt->SetSizeDelta(size);
  rt->SetLocalScale({scale, scale, 1});
}

float CanvasScaler::ComputeScaleFactor() const {
  SceneObject* o = sceneObject();
  Engine* e = o ? &o->engine() : Engine::Current();
  if (e == nullptr) return 1;
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize: return Usable(scaleFactor) ? scaleFactor : 1.f;
    case ScaleMode::ScaleWithScreenSize: {
      Vector2 screen = e->screenSize();
      if (!Usable(referenceResolution.x) || !Usable(referenceResolution.y)) return 1;
      float match = std::isfinite(matchWidthOrHeight) ? std::clamp(matchWidthOrHeight, 0.f, 1.f) : 0.f;
      // Blending logarithms makes doubling and halving cancel out. For a 1080x1920 reference, a
      // 2160x960 screen gives logW = 1 and logH = -1; a match of 0.5 yields 2^0 = 1, where
      // averaging the ratios 2 and 0.5 would give 1.25.
      float logW = std::log2(screen.x / referenceResolution.x);
      float logH = std::log2(screen.y / referenceResolution.y);
      return std::exp2(logW + (logH - logW) * match);
    }
    case ScaleMode::ConstantPhysicalSize: {
      float dpi = e->screen().dpi;
      return Usable(dpi) && Usable(defaultDpi) ? dpi / defaultDpi : 1.f;
    }
  }
  return 1;
}

void CanvasScaler::OnEnable() {
  // The canvas may have been enabled before its scaler, so it is laid out again at once rather
  // than at its next Update.
  if (auto* c = sceneObject()->GetComponent<Canvas>()) c->Refresh();
}

}  // namespace engine
