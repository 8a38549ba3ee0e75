// Building UI meshes and rasterising triangle lists on the CPU.
#include "platform/engine/UIMesh.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Indices are checked against the vertices held now, so a triangle's vertices must be added before
// it. GetUIVertexStream relies on this and indexes without checks of its own.
bool VertexHelper::AddTriangle(int a, int b, int c) {
  int n = int(m_vertices.size());
  if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return false;
  m_indices.insert(m_indices.end(), {a, b, c});
  return true;
}

// With four vertices already held, start is 4 and the triangles are 4, 5, 6 and 6, 7, 4, sharing
// the diagonal from 4 to 6.
void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  int start = int(m_vertices.size());
  for (const auto& v : quad) m_vertices.push_back(v);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

// Shared vertices are written out once per use, so a quad of four vertices becomes six entries.
void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(m_indices.size());
  for (int i : m_indices) stream.push_back(m_vertices[size_t(i)]);
}

// The result shares no vertices: a quad taken out as a stream and put back holds six vertices with
// indices 0 to 5. The stream must not be this helper's own vertices(), which Clear empties before
// the size is read.
void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  Clear();
  size_t whole = stream.size() / 3 * 3;
  m_vertices.assign(stream.begin(), stream.begin() + ptrdiff_t(whole));
  m_indices.resize(whole);
  for (size_t i = 0; i < whole; ++i) m_indices[i] = int(i);
}

Color32 BlendOver(Color32 dst, Color src) {
  float a = std::clamp(src.a, 0.f, 1.f);
  if (a <= 0) return dst;
  Color d = ToColor(dst);
  float outA = a + d.a * (1 - a);
  // Dividing by outA turns the weighted sum back into straight alpha. Red 1 at alpha 0.5 over
  // opaque black gives outA 1 and red 0.5; over a fully transparent pixel outA is 0.5 and red
  // stays 1.
  auto ch = [&](float s, float dc) { return outA > 0 ? (s * a + dc * d.a * (1 - a)) / outA : 0.f; };
  return ToColor32({ch(src.r, d.r), ch(src.g, d.g), ch(src.b, d.b), outA});
}

void DrawTriangles(RenderTexture& target, const std::vector<UIVertex>& tris, const Texture* texture, const Material* material,
                   int pass, const Rect* clip) {
  if (target.pixels().empty()) return;
  const ShaderPass* sp = material && material->shader() ? material->shader()->pass(pass) : nullptr;
  auto fragmentFn = sp && sp->fragment ? &sp->fragment : nullptr;
  int W = target.width(), H = target.height();
  auto px = target.mutablePixels();
  // Pixels whose centres lie inside the clip rectangle.
  int clipX0 = 0, clipY0 = 0, clipX1 = W - 1, clipY1 = H - 1;
  if (clip) {
    // Pixel x has its centre at x + 0.5, hence the half-pixel shift. A clip at x 10 with width 5
    // gives ceil(9.5) = 10 and floor(14.5) = 14, five columns.
    clipX0 = std::max(0, int(std::ceil(clip->x - 0.5f)));
    clipY0 = std::max(0, int(std::ceil(clip->y - 0.5f)));
    clipX1 = std::min(W - 1, int(std::floor(clip->x + clip->width - 0.5f)));
    clipY1 = std::min(H - 1, int(std::floor(clip->y + clip->height - 0.5f)));
    // The bounds alone would not reject an empty clip: x 0.5 with width 0 still leaves column 0.
    if (!(clip->width > 0 && clip->height > 0)) return;
  }
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const UIVertex* a = &tris[i];
    const UIVertex* b = &tris[i + 1];
    const UIVertex* c = &tris[i + 2];
    auto edge = [](Vector3 p, Vector3 q, float rx, float ry) { return (q.x - p.x) * (ry - p.y) - (q.y - p.y) * (rx - p.x); };
    // Twice the signed area, positive when counter-clockwise with y up: (0,0), (4,0), (0,4) gives
    // 16.
    float area = edge(a->position, b->position, c->position.x, c->position.y);
    if (!std::isfinite(area) || std::fabs(area) < 1e-8f) continue;
    // The vertex pointers are swapped, not just positions, so colours and uvs stay with their
    // corners.
    if (area < 0) std::swap(b, c), area = -area;  // counter-clockwise from here on
    Vector3 pa = a->position, pb = b->position, pc = c->position;
    // Top-left rule: a pixel centre exactly on an edge shared by two triangles belongs to one of
    // them only (they walk the edge in opposite directions).
    auto owns = [](Vector3 p, Vector3 q) { return q.y - p.y < 0 || (q.y == p.y && q.x - p.x > 0); };
    // Each flag is for the edge opposite a, b and c in turn, matching e0 to e2 below. The owned
    // edges run downward, or rightward when level.
    bool own0 = owns(pb, pc), own1 = owns(pc, pa), own2 = owns(pa, pb);
    // Clamped in float first: a huge coordinate must not overflow the int conversion.
    auto lo = [](float v, int bound) { return std::max(bound, int(std::floor(std::max(v, -1.f)))); };
    auto hi = [](float v, int bound) { return std::min(bound, int(std::ceil(std::min(v, 1e8f)))); };
    int minX = lo(std::min({pa.x, pb.x, pc.x}), clipX0), maxX = hi(std::max({pa.x, pb.x, pc.x}), clipX1);
    int minY = lo(std::min({pa.y, pb.y, pc.y}), clipY0), maxY = hi(std::max({pa.y, pb.y, pc.y}), clipY1);
    Color ca = ToColor(a->color), cb = ToColor(b->color), cc = ToColor(c->color);
    for (int y = minY; y <= maxY; ++y) {
      float py = y + 0.5f;
      for (int x = minX; x <= maxX; ++x) {
        float pxc = x + 0.5f;
        // Each value is twice the area facing one corner, and the three add up to area. In the
        // triangle above, centre (1.5, 1.5) gives 4, 6 and 6, so the weights are 0.25, 0.375 and
        // 0.375.
        float e0 = edge(pb, pc, pxc, py), e1 = edge(pc, pa, pxc, py), e2 = edge(pa, pb, pxc, py);
        // Centre (2.5, 1.5) lies on that triangle's sloping edge, so e0 is 0; the edge runs
        // upward, is not owned, and the pixel is skipped.
        if (e0 < 0 || e1 < 0 || e2 < 0 || (e0 == 0 && !own0) || (e1 == 0 && !own1) || (e2 == 0 && !own2)) continue;
        float w0 = e0 / area, w1 = e1 / area, w2 = e2 / area;
        Fragment f;
        f.uv0 = a->uv0 * w0 + b->uv0 * w1 + c->uv0 * w2;
        f.uv1 = a->uv1 * w0 + b->uv1 * w1 + c->uv1 * w2;
        f.uv2 = a->uv2 * w0 + b->uv2 * w1 + c->uv2 * w2;
        f.color = {ca.r * w0 + cb.r * w1 + cc.r * w2, ca.g * w0 + cb.g * w1 + cc.g * w2, ca.b * w0 + cb.b * w1 + cc.b * w2,
                   ca.a * w0 + cb.a * w1 + cc.a * w2};
        f.pixel = {pxc, py};
        f.mainTexture = texture;
        Color out;
        if (fragmentFn) {
          out = (*fragmentFn)(f, material);
        } else {
          Color t = texture ? texture->Sample(f.uv0.x, f.uv0.y) : Color{};
          out = {t.r * f.color.r, t.g * f.color.g, t.b * f.color.b, t.a * f.color.a};
        }
        Color32& d = px[size_t(y) * W + x];
        // Blending reads what earlier triangles wrote, so list order is paint order.
        d = BlendOver(d, out);
      }
    }
  }
}

}  // namespace engine
