// The outline mesh effect of a UI graphic: every triangle grows outward by the outline width,
// its uv growing with it, and keeps its ungrown texture rectangle in uv1 and uv2, so the
// "UI/Outline" shader can draw the border in the margin. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/UIMesh.h"

namespace view {

class UIOutline : public engine::Cloneable<UIOutline>, public engine::IMeshModifier {
 public:
  engine::Color OutlineColor{1, 1, 1, 1};
  int OutlineWidth = 0;

  // Called whenever the graphic's mesh is built: the triangles grown, in place of the mesh.
  void ModifyMesh(engine::VertexHelper& vh) override;

  // The material check: gives the graphic an outline material when it lacks one, then whether
  // it draws with the outline shader (logged when not).
  bool CheckShader();
  void SetShaderChannels();
  void SetParams();

  std::string TypeName() const override { return "UIOutline"; }

  // Scratch triangle list shared by every outline (main thread only).
  static std::vector<engine::UIVertex> m_VetexList;

 protected:
  void Start() override;

 private:
  engine::Graphic* graphic() const;
  void _SetMaterial();
  void _Refresh();
  void _ProcessVertices();
  void _SetNewPosAndUV(engine::UIVertex& v, engine::Vector2 centre, engine::Vector2 edgeX, engine::Vector2 edgeY,
                       engine::Vector2 uvX, engine::Vector2 uvY, engine::Vector2 uvMin, engine::Vector2 uvMax) const;
};

}  // namespace view
