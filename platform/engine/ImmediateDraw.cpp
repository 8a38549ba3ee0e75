// The projection stack and textured rectangles through the triangle rasteriser.
#include "platform/engine/ImmediateDraw.h"

#include <algorithm>
#include <vector>

#include "platform/engine/Blit.h"
#include "platform/engine/UIMesh.h"

namespace engine {
namespace {

struct State {
  Rect projection{0, 0, 1, 1};
  std::vector<Rect> stack;
  std::vector<UIVertex> quad;
};
State& St() {
  static State s;
  return s;
}

}  // namespace

void GL::PushMatrix() {
  // Bounded: a caller that pushes every frame without popping must not grow memory for ever.
  if (St().stack.size() < 64) St().stack.push_back(St().projection);
}
void GL::PopMatrix() {
  if (St().stack.empty()) return;
  St().projection = St().stack.back();
  St().stack.pop_back();
}
void GL::LoadPixelMatrix(float left, float right, float bottom, float top) {
  St().projection = {left, bottom, right - left, top - bottom};
}
void GL::LoadIdentity() { St().projection = {0, 0, 1, 1}; }
Rect GL::projection() { return St().projection; }

void Graphics::DrawTexture(Rect rect, const Texture* texture, const Material* material) {
  RenderTexture* target = RenderTexture::active();
  if (!target || !texture) return;
  Rect p = St().projection;
  if (p.width == 0 || p.height == 0) return;
  auto toPixel = [&](float x, float y) {
    return Vector3{(x - p.x) / p.width * target->width(), (y - p.y) / p.height * target->height(), 0};
  };
  Vector3 c0 = toPixel(rect.x, rect.y), c1 = toPixel(rect.x + rect.width, rect.y + rect.height);
  float left = std::min(c0.x, c1.x), right = std::max(c0.x, c1.x);
  float bottom = std::min(c0.y, c1.y), top = std::max(c0.y, c1.y);
  auto& q = St().quad;
  q.assign(6, UIVertex{});
  UIVertex bl, tl, tr, br;
  bl.position = {left, bottom, 0}, bl.uv0 = {0, 0};
  tl.position = {left, top, 0}, tl.uv0 = {0, 1};
  tr.position = {right, top, 0}, tr.uv0 = {1, 1};
  br.position = {right, bottom, 0}, br.uv0 = {1, 0};
  q = {bl, tl, tr, tr, br, bl};
  DrawTriangles(*target, q, texture, material, 0);
}

void Graphics::Blit(const Texture& source, RenderTexture& dest, const Material* material, int pass) {
  engine::Blit(source, dest, material, pass);
}

}  // namespace engine
