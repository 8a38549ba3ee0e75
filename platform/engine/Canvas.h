// Canvas: the root of a UI tree drawn in screen space. Its RectTransform covers the screen in
// canvas units (screen pixels / scaleFactor); sortingOrder orders canvases for drawing and for
// the event system's raycast (higher is on top). CanvasScaler on the same object picks the
// scale factor: constant, from a reference resolution, or from the screen's density.
// Main thread.
#pragma once

#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
// Vertex data beyond position, colour and uv0 that a canvas hands its shaders (flags).
enum class AdditionalCanvasShaderChannels : uint32_t { None = 0, TexCoord1 = 1, TexCoord2 = 2, TexCoord3 = 4, Normal = 8, Tangent = 16 };

class Canvas : public Cloneable<Canvas> {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  // A nested canvas sorts by its own order only with this set; otherwise it takes its root's.
  bool overrideSorting = false;
  // AdditionalCanvasShaderChannels flags: the uv sets its graphics' shaders receive besides uv0.
  uint32_t additionalShaderChannels = 0;
  bool HasShaderChannel(AdditionalCanvasShaderChannels c) const { return (additionalShaderChannels & uint32_t(c)) != 0; }

  float scaleFactor() const { return m_scaleFactor; }
  // Used when no CanvasScaler decides; ignored otherwise. Values <= 0 or not finite are refused.
  bool SetScaleFactor(float factor);
  bool isRootCanvas() const;
  Canvas* rootCanvas();
  // The order a raycast uses for objects under this canvas.
  int effectiveSortingOrder();

  // Lays the root RectTransform over the screen at the current scale. Runs on enable and each
  // frame (cheap when nothing changed); call it after changing the screen mid-frame.
  void Refresh();

  std::string TypeName() const override { return "Canvas"; }

 protected:
  void OnEnable() override { Refresh(); }
  void Update() override { Refresh(); }

 private:
  friend class CanvasScaler;
  float m_scaleFactor = 1;
  float m_manualScale = 1;
};

class CanvasScaler : public Cloneable<CanvasScaler> {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  Vector2 referenceResolution{1080, 1920};
  // 0: scale by width, 1: by height, between: blended on a log scale.
  float matchWidthOrHeight = 0;
  float scaleFactor = 1;  // ConstantPixelSize
  float defaultDpi = 96;  // ConstantPhysicalSize: canvas units are pixels at this density

  // What the canvas's scale factor is for the current screen.
  float ComputeScaleFactor() const;
  std::string TypeName() const override { return "CanvasScaler"; }

 protected:
  void OnEnable() override;
};

}  // namespace engine
