// The UI's triangle stream: vertices with position, normal, tangent, colour and four uv sets, a
// helper that builds a graphic's mesh, and the mesh-modifier hook effects implement (an outline
// grows triangles, a shadow copies them). Main thread.
#pragma once

#include <vector>

#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"

namespace engine {

struct UIVertex {
  Vector3 position;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color32 color{255, 255, 255, 255};
  Vector2 uv0, uv1, uv2, uv3;
};

class VertexHelper {
 public:
  void Clear() {
    m_vertices.clear();
    m_indices.clear();
  }
  int currentVertCount() const { return int(m_vertices.size()); }
  int currentIndexCount() const { return int(m_indices.size()); }
  void AddVert(const UIVertex& v) { m_vertices.push_back(v); }
  // Indices past the vertices added so far are refused (false).
  bool AddTriangle(int a, int b, int c);
  // A quad of four vertices (bottom-left, top-left, top-right, bottom-right) as two triangles.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  // The mesh as a flat triangle list (three vertices per triangle), into stream (replaced).
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  // Replaces the mesh with a triangle list; a trailing partial triangle is dropped.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
  const std::vector<UIVertex>& vertices() const { return m_vertices; }
  const std::vector<int>& indices() const { return m_indices; }

 private:
  std::vector<UIVertex> m_vertices;
  std::vector<int> m_indices;
};

// Implemented by components that change the mesh of the graphic on their object.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// Draws a triangle list into target: positions are target pixels (x right, y up, bottom-left
// origin). Each pixel whose centre lies inside a triangle takes the fragment colour (the
// material's pass fragment, else texture x vertex colour), alpha-blended over what is there.
// Degenerate and non-finite triangles are skipped; everything is clipped to the target, and to
// clip (pixels) when given, as a masking viewport does.
void DrawTriangles(RenderTexture& target, const std::vector<UIVertex>& triangles, const Texture* texture,
                   const Material* material = nullptr, int pass = 0, const Rect* clip = nullptr);

// Source-over blending of straight-alpha colours.
Color32 BlendOver(Color32 dst, Color src);

}  // namespace engine
