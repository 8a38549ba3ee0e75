// Immediate drawing into the active render texture: a projection stack (pixel projections for
// 2D overlays) and textured rectangles, plus whole-texture blits. What texture compositing
// draws with. Main thread.
#pragma once

#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"

namespace engine {

class GL {
 public:
  static void PushMatrix();
  // Restores the projection saved by the matching PushMatrix; unmatched pops are ignored.
  static void PopMatrix();
  // Projection space: x from left to right, y from bottom to top, over the whole target.
  // LoadPixelMatrix(0, w, h, 0) puts the origin at the top-left corner.
  static void LoadPixelMatrix(float left, float right, float bottom, float top);
  // The projection of a fresh frame: (0, 1) on both axes.
  static void LoadIdentity();
  static Rect projection();  // x = left, y = bottom, width = right - left, height = top - bottom
};

class Graphics {
 public:
  // Draws texture into the active render texture over rect (in the current projection),
  // stretched to fill it and upright whatever the projection's orientation, alpha-blended.
  // With a material, its pass 0 fragment colours the pixels. Nothing without an active target.
  static void DrawTexture(Rect rect, const Texture* texture, const Material* material = nullptr);
  static void Blit(const Texture& source, RenderTexture& dest) { Blit(source, dest, nullptr, -1); }
  static void Blit(const Texture& source, RenderTexture& dest, const Material* material, int pass = -1);
};

}  // namespace engine
