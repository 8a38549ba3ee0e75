// Textures, materials, renderers and the UI triangle stream for scripts: what a script needs to
// hand layers to a face composite, tint a material or build a mesh for a mesh effect.
#include <stdexcept>
#include <string>

#include "lua/EngineExports.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/Material.h"
#include "platform/engine/Renderer.h"
#include "platform/engine/Texture.h"
#include "platform/engine/UIMesh.h"

namespace lua::engine_exports {

namespace {

using engine::Material;
using engine::Texture;
using engine::Texture2D;
using engine::UIVertex;
using engine::VertexHelper;

// Width and height have getters alone, so a script picks a texture's size when it creates it and
// cannot change it through these rows.
void RegisterTextures(script::Registry& r) {
  r.Add(script::ClassBinding<Texture>("Texture")
            .Property("width", &Texture::width)
            .Property("height", &Texture::height)
            .Field("name", &Texture::name));
  r.Add(script::ClassBinding<Texture2D>("Texture2D")
            .Base<Texture>()
            .Factory([](double w, double h) {
              // Script numbers arrive as doubles, and CheckedInt turns them into ints within the
              // given limits. Each side is limited separately, which still allows 8192 x 8192, or
              // 67108864 pixels.
              int width = CheckedInt(w, 1, 8192, "Texture2D"), height = CheckedInt(h, 1, 8192, "Texture2D");
              auto t = Texture2D::Create(width, height);
              // Sides that pass the check can still be refused by Create, which then returns null.
              // Throwing here keeps a null texture out of the script's hands and tells it the size
              // that failed.
              if (!t) throw std::runtime_error("Texture2D: " + std::to_string(width) + "x" + std::to_string(height) + " is above the texture caps");
              return t;
            })
            .Method("SetPixel",
                    [](Texture2D& t, double x, double y, const engine::Color& c) {
                      // The limits of plus and minus 1e9 are not the texture's bounds. They keep
                      // the number within what an int can hold; a coordinate outside the texture,
                      // such as -1, still reaches SetPixel, and its result goes back to the
                      // script.
                      return t.SetPixel(CheckedInt(x, -1e9, 1e9, "Texture2D.SetPixel"), CheckedInt(y, -1e9, 1e9, "Texture2D.SetPixel"), c);
                    })
            .Method("GetPixel",
                    [](Texture2D& t, double x, double y) {
                      return t.GetPixel(CheckedInt(x, -1e9, 1e9, "Texture2D.GetPixel"), CheckedInt(y, -1e9, 1e9, "Texture2D.GetPixel"));
                    })
            .Method("Fill", [](Texture2D& t, const engine::Color& c) { t.Fill(engine::ToColor32(c)); })
            .Method("Apply", &Texture2D::Apply)
            .Field("isReadable", &Texture2D::isReadable));
  // This row has no factory, so it gives scripts no way to create a render texture, just to use
  // and release one they were handed.
  r.Add(script::ClassBinding<engine::RenderTexture>("RenderTexture")
            .Base<Texture>()
            .Method("Release", &engine::RenderTexture::Release)
            .Property("released", &engine::RenderTexture::released));
}

// Materials are held by shared_ptr, and so are the textures set on them. The shaderName getter
// allows for a material without a shader and returns an empty string then.
void RegisterMaterials(script::Registry& r) {
  r.Add(script::ClassBinding<Material>("Material")
            .Factory([](const std::string& shaderName) {
              auto shader = engine::Shader::Find(shaderName);
              // An unknown name stops here with an error that quotes it, so the factory never
              // builds a material around a null shader.
              if (!shader) throw std::runtime_error("Material: no shader named \"" + shaderName + "\"");
              return std::make_shared<Material>(shader, shaderName);
            })
            .Field("name", &Material::name)
            .Property("shaderName", [](Material& m) { return m.shader() ? m.shader()->name() : std::string(); })
            .Property("mainTexture", [](Material& m) { return m.mainTexture(); },
                      [](Material& m, std::shared_ptr<Texture> t) { m.SetMainTexture(std::move(t)); })
            .Method("SetFloat", [](Material& m, const std::string& n, double v) { m.SetFloat(n, CheckedFloat(v, "Material.SetFloat")); })
            .Method("GetFloat", [](Material& m, const std::string& n) { return m.GetFloat(n); })
            .Method("SetColor", [](Material& m, const std::string& n, const engine::Color& c) { m.SetColor(n, c); })
            .Method("GetColor", [](Material& m, const std::string& n) { return m.GetColor(n); })
            .Method("HasProperty", [](Material& m, const std::string& n) { return m.HasProperty(n); }));
  engine::ComponentTypes::Register<engine::SkinnedMeshRenderer>("SkinnedMeshRenderer");
  // Inside the material getter, r is the renderer and hides the registry of the same name. That
  // property has no setter, so scripts assign through sharedMaterial.
  r.Add(script::ClassBinding<engine::Renderer>("Renderer")
            .Base<engine::Component>()
            .Field("sharedMaterial", &engine::Renderer::sharedMaterial)
            .Property("material", [](engine::Renderer& r) { return r.material(); }));
  // Adds no members of its own: what a script sees on a skinned renderer comes from the Renderer
  // row above.
  r.Add(script::ClassBinding<engine::SkinnedMeshRenderer>("SkinnedMeshRenderer").Base<engine::Renderer>());
  // The material a UI graphic draws with (nil: the default UI shader).
  r.Extend(script::ClassBinding<engine::Graphic>("Graphic").Field("material", &engine::Graphic::material));
}

void RegisterMeshes(script::Registry& r) {
  // A vertex stores its colour as Color32 while scripts work with Color, so the property converts
  // on each read and write.
  r.Add(script::ClassBinding<UIVertex>("UIVertex")
            .Constructor<>()
            .Field("position", &UIVertex::position)
            .Field("uv0", &UIVertex::uv0)
            .Field("uv1", &UIVertex::uv1)
            .Field("uv2", &UIVertex::uv2)
            .Field("uv3", &UIVertex::uv3)
            .Property("color", [](UIVertex& v) { return engine::ToColor(v.color); },
                      [](UIVertex& v, const engine::Color& c) { v.color = engine::ToColor32(c); }));
  // A mesh can be large, but not without bound: a script loop must not exhaust memory.
  constexpr int kMaxVertices = 1 << 20;
  // The lambdas use kMaxVertices without capturing it, which is allowed because it is constexpr
  // and just its value is read.
  r.Add(script::ClassBinding<VertexHelper>("VertexHelper")
            .Constructor<>()
            .Property("currentVertCount", &VertexHelper::currentVertCount)
            .Property("currentIndexCount", &VertexHelper::currentIndexCount)
            .Method("Clear", &VertexHelper::Clear)
            .Method("AddVert",
                    [](VertexHelper& vh, const UIVertex& v) {
                      // Tested before adding: at 1048575 vertices one more is accepted, and at
                      // 1048576 the next is refused. The message spells the number out, so change
                      // it together with the constant.
                      if (vh.currentVertCount() >= kMaxVertices) throw std::runtime_error("VertexHelper: more than 1048576 vertices");
                      vh.AddVert(v);
                    })
            .Method("AddTriangle",
                    [](VertexHelper& vh, double a, double b, double c) {
                      // The count is in indices, three to a triangle, so the limit of 3145728
                      // indices stands for 1048576 triangles.
                      if (vh.currentIndexCount() >= 3 * kMaxVertices) throw std::runtime_error("VertexHelper: too many triangles");
                      // The upper limit is the fixed mesh limit and not the current vertex count.
                      // What AddTriangle returns is handed back to the script.
                      return vh.AddTriangle(CheckedInt(a, 0, kMaxVertices, "VertexHelper.AddTriangle"),
                                            CheckedInt(b, 0, kMaxVertices, "VertexHelper.AddTriangle"),
                                            CheckedInt(c, 0, kMaxVertices, "VertexHelper.AddTriangle"));
                    })
            // Vertices by index from 0, as the mesh numbers them.
            .Method("PopulateUIVertex",
                    [](VertexHelper& vh, double i) {
                      int n = vh.currentVertCount();
                      // The empty mesh needs its own test, because the range below would run from
                      // 0 to -1 and its error would make no sense to a script.
                      if (n == 0) throw std::runtime_error("VertexHelper.PopulateUIVertex: the mesh is empty");
                      // With 4 vertices the accepted indices are 0 to 3. The lambda returns by
                      // value, so the script gets a copy, and changing that copy does not change
                      // the mesh.
                      return vh.vertices()[size_t(CheckedInt(i, 0, n - 1, "VertexHelper.PopulateUIVertex"))];
                    }));
}

}  // namespace

// The entry point for the rendering rows. RegisterMaterials also extends the Graphic row, which
// RegisterViewRows in EngineExportsScene.cpp creates, so keep that link in mind when changing the
// order of registration.
void RegisterRenderRows(script::Registry& r) {
  RegisterTextures(r);
  RegisterMaterials(r);
  RegisterMeshes(r);
}

}  // namespace lua::engine_exports
