// The render effects as game scripts use them through the real host: a face composite with
// layers and back, an outline's fields and mesh hook, and the errors scripts get for wrong
// arguments.
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Feeds a table of Lua cases to the script host and turns the failures it returns into one gtest
// result. A case builds its objects in run, lets its count of frames pass, and reads them back in
// check. Both functions receive the same table c, so whatever check needs must be stored there.
// The split matters for effects that need a frame to pass, such as the return to the shared
// material after the composite is destroyed.
class ScriptEffectsTest : public ScriptCasesTest {};

// The composite must work on the renderer's own material instance, because other users of the
// shared asset would otherwise see the blended face; hence mat still has to name 'face'. The
// composite keeps the base's width of 8 although the layers are 4x4 and 2x2.
TEST_F(ScriptEffectsTest, EffectsFromScripts) {
  // Outline numbers: the quad spans -50 to 50, so a width of 4 moves the first corner to -54, and
  // 4 of 100 units of the 0 to 1 uv range gives a uv0.x of -0.04. The original uv limits, 0 and 1,
  // are read back from uv1 and uv2. Four vertices come out as six, three for each of the two
  // triangles, which makes index 6 the first one out of range.
  auto failures = RunCases(R"(
    cases = {
      {name = 'a face composite with layers, then the base again', run = function(c)
        c.base = Texture2D(8, 8)
        c.base.name = 'face'
        c.base:Fill(Color(0.8, 0.6, 0.5, 1))
        c.base:Apply()
        local mat = Material('UI/Default')
        mat.mainTexture = c.base
        c.hero = SceneObject('hero')
        local head = SceneObject('head')
        head.transform:SetParent(c.hero.transform)
        c.renderer = head:AddComponent('SkinnedMeshRenderer')
        c.renderer.sharedMaterial = mat
        c.role = c.hero:AddComponent('RoleTexture')
        expect(c.renderer.sharedMaterial.name, 'UI/Default (Instance)', 'the face has its own material')
        expect(mat.mainTexture.name, 'face', 'the shared asset keeps the base')
        expect(c.renderer.sharedMaterial.mainTexture.name, 'TextureBlender', 'drawn with the composite')
        local eyes = Texture2D(4, 4)
        eyes:SetPixel(1, 1, Color(0, 0, 1, 1))
        eyes:Apply()
        c.role:SetFaceTexture({eyes, Texture2D(2, 2)})
        expect(c.renderer.sharedMaterial.mainTexture.name, 'TextureBlender')
        expect(c.renderer.sharedMaterial.mainTexture.width, 8)
        c.role:SetFaceTexture(nil)
        expect(c.renderer.sharedMaterial.mainTexture.name, 'face', 'the base again')
        c.role:SetFaceTexture()
        expectRaise('expected Texture2D', function() c.role:SetFaceTexture({1, 2}) end)
        expectRaise('invalid arguments to RoleTexture.SetFaceTexture!', function() c.role:SetFaceTexture('eyes') end)
        Object.Destroy(c.role)
      end, frames = 1, check = function(c)
        expect(c.renderer.sharedMaterial.name, 'UI/Default', 'back on the shared material once the composite is gone')
      end},
      {name = 'an outline grows the mesh a script builds', run = function(c)
        local go = SceneObject.CreateUI('framed')
        go:AddComponent('Image')
        local o = go:AddComponent('UIOutline')
        expect(o.OutlineWidth, 0)
        expect(o.OutlineColor.a, 1)
        o.OutlineWidth = 4
        o.OutlineColor = Color(1, 0, 0, 1)
        expect(o.OutlineColor.g, 0)
        local vh = VertexHelper()
        local function vert(x, y, u, v)
          local vert = UIVertex()
          vert.position = Vector3(x, y, 0)
          vert.uv0 = Vector2(u, v)
          vh:AddVert(vert)
        end
        vert(-50, -50, 0, 0) vert(-50, 50, 0, 1) vert(50, 50, 1, 1) vert(50, -50, 1, 0)
        vh:AddTriangle(0, 1, 2) vh:AddTriangle(2, 3, 0)
        o:ModifyMesh(vh)
        expect(vh.currentVertCount, 6)
        local first = vh:PopulateUIVertex(0)
        near(first.position.x, -54) near(first.position.y, -54)
        near(first.uv0.x, -0.04, 1e-5) near(first.uv1.x, 0, 1e-5) near(first.uv2.y, 1, 1e-5)
        expectRaise('expected a whole width', function() o.OutlineWidth = 0 / 0 end)
        expectRaise('expected a whole width', function() o.OutlineWidth = 1.5 end)
        expectRaise('expected a whole width', function() o.OutlineWidth = 1e9 end)
        expectRaise('invalid arguments to UIOutline.ModifyMesh!', function() o:ModifyMesh(5) end)
        expectRaise('PopulateUIVertex', function() vh:PopulateUIVertex(6) end)
        c.outline = o
      end, frames = 1, check = function(c)
        local g = c.outline.gameObject:GetComponent('Image')
        expect(g.material ~= nil, true, 'the outline gave its graphic a material')
      end},
      {name = 'textures and materials refuse what cannot exist', run = function()
        expectRaise('Texture2D', function() Texture2D(0, 4) end)
        expectRaise('Texture2D', function() Texture2D(100000, 4) end)
        expectRaise('no shader named "Missing/Shader"', function() Material('Missing/Shader') end)
      end},
    }
  )");
  // The printed list is the only sign here of which case broke, since gtest sees a single test.
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

}  // namespace
}  // namespace engine::test
