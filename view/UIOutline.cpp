// Material set-up and the triangle growth of the outline effect.
#include "view/UIOutline.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Canvas.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/SceneObject.h"

namespace view {

using engine::UIVertex;
using engine::Vector2;

// Holds one mesh only for the length of a ModifyMesh call; the next outline's call refills it, so
// nothing may rely on its contents afterwards.
std::vector<UIVertex> UIOutline::m_VetexList;

namespace {

constexpr const char* kOutlineShader = "UI/Outline";

// Zero for a vector too short to have a direction (a degenerate edge), as a direction of NaN
// would decide nothing.
Vector2 Normalized(Vector2 v) {
  float m = v.Magnitude();
  return m > 1e-5f ? v * (1 / m) : Vector2{};
}
float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

}  // namespace

// Looked up on each call rather than cached, and null when the object has no graphic, which is why
// the callers test it.
engine::Graphic* UIOutline::graphic() const { return sceneObject()->GetComponent<engine::Graphic>(); }

void UIOutline::Start() {
  // The check goes first because it may install the material that SetParams writes to. The refresh
  // goes last and asks for a mesh rebuild, which brings the engine back to ModifyMesh.
  if (CheckShader()) {
    SetShaderChannels();
    SetParams();
    _Refresh();
  }
}

bool UIOutline::CheckShader() {
  // Runs before the tests so that they judge the material the graphic ends up with.
  _SetMaterial();
  engine::Graphic* g = graphic();
  if (!g) {
    engine::Log::Error("No Graphic Component !");
    return false;
  }
  if (!g->material) {
    engine::Log::Error("No Material !");
    return false;
  }
  if (!g->material->shader() || g->material->shader()->name() != kOutlineShader) {
    engine::Log::Error("Shader is Not UI/Outline");
    return false;
  }
  return true;
}

void UIOutline::_SetMaterial() {
  engine::Graphic* g = graphic();
  if (!g) return;
  // A material already on the outline shader is kept, so SetParams then writes into that one.
  if (g->material && g->material->shader() && g->material->shader()->name() == kOutlineShader) return;
  // Without the shader there is nothing to make the material from; the check then says so.
  if (auto shader = engine::Shader::Find(kOutlineShader)) g->material = std::make_shared<engine::Material>(shader, kOutlineShader);
}

// The canvas passes uv1 and uv2 on to shaders only with these channels enabled, and the ungrown
// texture rectangle travels in them.
void UIOutline::SetShaderChannels() {
  engine::Graphic* g = graphic();
  engine::Canvas* canvas = g ? g->sceneObject()->GetComponentInParent<engine::Canvas>() : nullptr;
  if (!canvas) return;
  for (auto c : {engine::AdditionalCanvasShaderChannels::TexCoord1, engine::AdditionalCanvasShaderChannels::TexCoord2})
    if (!canvas->HasShaderChannel(c)) canvas->additionalShaderChannels |= uint32_t(c);
}

void UIOutline::SetParams() {
  engine::Graphic* g = graphic();
  if (!g || !g->material) return;
  g->material->SetColor("_OutlineColor", OutlineColor);
  // The width is used twice: by the shader from here, and by the mesh straight from the field at
  // each build. After a change at run time, call this again and have the mesh rebuilt so the two
  // agree.
  g->material->SetFloat("_OutlineWidth", float(OutlineWidth));
}

void UIOutline::_Refresh() {
  if (engine::Graphic* g = graphic()) g->SetVerticesDirty();
}

void UIOutline::ModifyMesh(engine::VertexHelper& vh) {
  vh.GetUIVertexStream(m_VetexList);
  _ProcessVertices();
  // Without the clear, the ungrown triangles would stay in the mesh beside the grown ones.
  vh.Clear();
  vh.AddUIVertexTriangleStream(m_VetexList);
}

void UIOutline::_ProcessVertices() {
  auto& list = m_VetexList;
  // Adding 3 to i, rather than subtracting it from the unsigned size, keeps an empty list from
  // wrapping around; one or two leftover vertices stay untouched.
  for (size_t i = 0; i + 3 <= list.size(); i += 3) {
    UIVertex &v1 = list[i], &v2 = list[i + 1], &v3 = list[i + 2];
    Vector2 p1{v1.position.x, v1.position.y}, p2{v2.position.x, v2.position.y}, p3{v3.position.x, v3.position.y};
    // Copies taken before any vertex grows, so the edges and the uv rectangle below describe the
    // original triangle.
    Vector2 t1 = v1.uv0, t2 = v2.uv0, t3 = v3.uv0;
    Vector2 centre{(std::min({p1.x, p2.x, p3.x}) + std::max({p1.x, p2.x, p3.x})) * 0.5f,
                   (std::min({p1.y, p2.y, p3.y}) + std::max({p1.y, p2.y, p3.y})) * 0.5f};
    Vector2 edgeX, edgeY, uvX, uvY;
    // Of the first two edges, the one closer to horizontal becomes edgeX. For (0,0), (0,10),
    // (10,10) the first edge scores 0 and the second 1, so edgeX is (10,0) and edgeY is (0,10),
    // each paired with its own uv step.
    if (std::fabs(Dot(Normalized(p2 - p1), {1, 0})) > std::fabs(Dot(Normalized(p3 - p2), {1, 0}))) {
      edgeX = p2 - p1, edgeY = p3 - p2, uvX = t2 - t1, uvY = t3 - t2;
    } else {
      edgeX = p3 - p2, edgeY = p2 - p1, uvX = t3 - t2, uvY = t2 - t1;
    }
    Vector2 uvMin{std::min({t1.x, t2.x, t3.x}), std::min({t1.y, t2.y, t3.y})};
    Vector2 uvMax{std::max({t1.x, t2.x, t3.x}), std::max({t1.y, t2.y, t3.y})};
    for (UIVertex* v : {&v1, &v2, &v3}) _SetNewPosAndUV(*v, centre, edgeX, edgeY, uvX, uvY, uvMin, uvMax);
  }
}

void UIOutline::_SetNewPosAndUV(UIVertex& v, Vector2 centre, Vector2 edgeX, Vector2 edgeY, Vector2 uvX, Vector2 uvY,
                                Vector2 uvMin, Vector2 uvMax) const {
  const float w = float(OutlineWidth);
  // Each vertex moves away from the centre of the triangle's bounding box; one exactly on the
  // centre line goes to the negative side.
  float dx = v.position.x > centre.x ? w : -w;
  float dy = v.position.y > centre.y ? w : -w;
  v.position.x += dx;
  v.position.y += dy;
  // An edge of no length (a degenerate triangle) has no uv per unit: that term is left out
  // rather than turning the uv into NaN.
  float lx = edgeX.Magnitude(), ly = edgeY.Magnitude();
  // Moves the uv at the edge's own rate. If an edge 10 long spans 0.5 of uv, a width of 2 shifts
  // it by 0.1. The sign factor cancels the edge's direction: running right to left, both uvX and
  // the factor are negative, and a right-hand vertex still gets +0.1.
  if (lx > 0 && std::isfinite(lx)) v.uv0 = v.uv0 + uvX * (1 / lx) * dx * (Dot(edgeX, {1, 0}) > 0 ? 1.f : -1.f);
  if (ly > 0 && std::isfinite(ly)) v.uv0 = v.uv0 + uvY * (1 / ly) * dy * (Dot(edgeY, {0, 1}) > 0 ? 1.f : -1.f);
  v.uv1 = uvMin;
  v.uv2 = uvMax;
}

}  // namespace view
