// The face composite: a material instance of its own whose main texture is a render texture of
// the base face with layers over it, restored to the base on request, and released, with the
// renderer back on its shared material, when the component or its object goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/engine/Material.h"
#include "platform/engine/Renderer.h"
#include "platform/engine/SceneObject.h"
#include "tests/support/engine/EngineHarness.h"
#include "view/RoleTexture.h"

namespace {

using namespace engine;
using view::RoleTexture;

// Checks the composite pixel by pixel on tiny textures: Solid makes a uniform one and At reads a
// single pixel back. RoleTest prepares a character whose head carries the renderer and the shared
// material. Adding a RoleTexture then builds the material copy and the render texture straight
// away, so the renderer and its material must be set up before the component is added. Later
// SetFaceTexture calls redraw that same render texture or put the base face back. Release is
// observed through weak pointers after one frame.
std::shared_ptr<Texture2D> Solid(int w, int h, Color32 c) {
  auto t = Texture2D::Create(w, h);
  t->Fill(c);
  t->Apply();
  return t;
}

// Pixels are stored row by row, so (x, y) is at y * width + x. The indices are not checked, so
// callers must stay inside the texture. Taking the base type lets it read render textures too.
Color32 At(const Texture& t, int x, int y) { return t.pixels()[size_t(y) * t.width() + x]; }

struct RoleTest : testing::Test {
  gorse::test::EngineHarness h;
  std::shared_ptr<Texture2D> face = Solid(8, 8, {200, 150, 120, 255});
  std::shared_ptr<Material> asset = std::make_shared<Material>(Shader::Find("UI/Default"), "face");
  SceneObject* role = nullptr;
  SkinnedMeshRenderer* renderer = nullptr;

  void SetUp() override {
    asset->SetMainTexture(face);
    role = h.engine().CreateObject("hero");
    // The renderer is on a child, not on the character itself, so the component has to search
    // below its own object to find it.
    SceneObject* head = h.engine().CreateObject("head", role);
    renderer = head->AddComponent<SkinnedMeshRenderer>();
    renderer->sharedMaterial = asset;
  }
};

TEST_F(RoleTest, TheFaceGetsAMaterialOfItsOwnShowingACopyOfTheBase) {
  auto* rt = role->AddComponent<RoleTexture>();
  EXPECT_EQ(rt->_faceRenderer.get(), renderer) << "found below the object";
  ASSERT_NE(rt->faceMaterial(), nullptr);
  EXPECT_NE(rt->faceMaterial(), asset) << "an instance, not the shared asset";
  EXPECT_EQ(renderer->sharedMaterial, rt->faceMaterial());
  EXPECT_EQ(asset->mainTexture(), face) << "the asset is untouched";
  ASSERT_NE(rt->skinTexture(), nullptr);
  EXPECT_EQ(rt->faceMaterial()->mainTexture(), rt->skinTexture());
  EXPECT_EQ(rt->skinTexture()->width(), 8);
  // The render texture holds the base's pixels before any layer has been set.
  EXPECT_EQ(At(*rt->skinTexture(), 3, 3), (Color32{200, 150, 120, 255}));
}

TEST_F(RoleTest, LayersDrawOverTheBaseAndNoneRestoresIt) {
  auto* rt = role->AddComponent<RoleTexture>();
  // The 4 by 4 layer doubles in size on the 8 by 8 face, so its red rows 0 and 1 cover rows 0 to
  // 3. That is why (2, 1) turns red while (2, 6) keeps the base colour.
  auto blush = Texture2D::Create(4, 4);  // stretched over the whole face: covers the lower half
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) blush->SetPixel32(x, y, {255, 0, 0, 255});
  blush->Apply();
  // Transparent except for one corner pixel. Drawn after the blush, it must let the red show
  // through everywhere else.
  auto scar = Solid(8, 8, {0, 0, 0, 0});
  scar->SetPixel32(7, 7, {0, 0, 0, 255});
  scar->Apply();
  std::vector<std::shared_ptr<Texture2D>> layers{blush, scar};
  rt->SetFaceTexture(&layers);
  const auto& skin = rt->skinTexture();
  EXPECT_EQ(rt->faceMaterial()->mainTexture(), skin) << "into the same render texture";
  EXPECT_EQ(At(*skin, 2, 1), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(At(*skin, 2, 6), (Color32{200, 150, 120, 255}));
  EXPECT_EQ(At(*skin, 7, 7), (Color32{0, 0, 0, 255}));

  // Null and an empty list mean different things: null makes the material show the base texture
  // itself, while an empty list, used further down, redraws the render texture with the base alone
  // and shows that.
  rt->SetFaceTexture(nullptr);
  EXPECT_EQ(rt->faceMaterial()->mainTexture(), face) << "the base again";
  EXPECT_EQ(At(*skin, 2, 1), (Color32{255, 0, 0, 255})) << "the composite is not touched";

  // Fewer layers later: the base is drawn first, so the old blush is gone.
  std::vector<std::shared_ptr<Texture2D>> one{scar};
  rt->SetFaceTexture(&one);
  EXPECT_EQ(At(*skin, 2, 1), (Color32{200, 150, 120, 255}));
  std::vector<std::shared_ptr<Texture2D>> none;
  rt->SetFaceTexture(&none);
  EXPECT_EQ(rt->faceMaterial()->mainTexture(), skin);
  EXPECT_EQ(At(*skin, 7, 7), (Color32{200, 150, 120, 255}));
}

TEST_F(RoleTest, DestroyingTheComponentReleasesTheCompositeAndTheMaterial) {
  auto* rt = role->AddComponent<RoleTexture>();
  // Weak pointers watch the material copy and the texture without keeping them alive. The strong
  // one in `held` keeps the texture object in existence, so that its released state can be read
  // through the raw pointer after the component is gone.
  std::weak_ptr<Material> instance = rt->faceMaterial();
  std::weak_ptr<RenderTexture> skin = rt->skinTexture();
  RenderTexture* skinRaw = rt->skinTexture().get();
  std::shared_ptr<RenderTexture> held = rt->skinTexture();  // someone still looking at it
  h.engine().Destroy(rt);
  h.Frames(1);
  EXPECT_TRUE(instance.expired()) << "the material copy is gone";
  EXPECT_EQ(renderer->sharedMaterial, asset) << "the renderer draws with the asset again";
  EXPECT_TRUE(skinRaw->released()) << "its pixels are given back even while held";
  // From here on skinRaw dangles and must not be used.
  held.reset();
  EXPECT_TRUE(skin.expired());
  EXPECT_EQ(asset->mainTexture(), face);
}

TEST_F(RoleTest, DestroyingTheWholeCharacterReleasesEverything) {
  auto* rt = role->AddComponent<RoleTexture>();
  std::weak_ptr<Material> instance = rt->faceMaterial();
  std::weak_ptr<RenderTexture> skin = rt->skinTexture();
  std::vector<std::shared_ptr<Texture2D>> layers{Solid(2, 2, {1, 2, 3, 255})};
  rt->SetFaceTexture(&layers);
  h.engine().Destroy(role);
  h.Frames(1);
  EXPECT_TRUE(instance.expired());
  EXPECT_TRUE(skin.expired());
  // Only the fixture's own pointer is left, so neither the destroyed renderer nor the component
  // still holds the asset.
  EXPECT_EQ(asset.use_count(), 1);
}

TEST_F(RoleTest, MissingRendererMaterialOrTextureIsLoggedAndHarmless) {
  SceneObject* bare = h.engine().CreateObject("no face");
  auto* a = bare->AddComponent<RoleTexture>();
  EXPECT_TRUE(h.Logged("RoleTexture on \"no face\": no face renderer"));
  std::vector<std::shared_ptr<Texture2D>> layers{face};
  // With no renderer there is nothing to draw on, and both kinds of call must simply return.
  a->SetFaceTexture(&layers);
  a->SetFaceTexture(nullptr);

  renderer->sharedMaterial = nullptr;
  auto* b = role->AddComponent<RoleTexture>();
  EXPECT_TRUE(h.Logged("the face renderer has no material"));
  b->SetFaceTexture(&layers);

  renderer->sharedMaterial = std::make_shared<Material>(Shader::Find("UI/Default"), "textureless");
  // A new object is used because the character already has a RoleTexture from the step before. Its
  // material exists but has no texture, so a material copy is made and no composite.
  SceneObject* other = h.engine().CreateObject("masked");
  other->AddComponent<SkinnedMeshRenderer>()->sharedMaterial = renderer->sharedMaterial;
  auto* c = other->AddComponent<RoleTexture>();
  EXPECT_TRUE(h.Logged("the face material has no main texture"));
  c->SetFaceTexture(&layers);
  EXPECT_TRUE(h.Logged("no composite to draw the layers into"));
  c->SetFaceTexture(nullptr);
  // Restoring the base here means restoring an empty main texture; the material copy is still
  // there to ask.
  EXPECT_EQ(c->faceMaterial()->mainTexture(), nullptr);
  h.engine().Destroy(other);
  h.Frames(1);
}

TEST(Renderer, MaterialMakesOneInstanceAndReleaseGoesBack) {
  gorse::test::EngineHarness h;
  auto asset = std::make_shared<Material>(Shader::Find("UI/Default"), "skin");
  asset->SetFloat("_Glow", 2);
  auto* r = h.engine().CreateObject("r")->AddComponent<SkinnedMeshRenderer>();
  // A call without a shared material returns null and leaves nothing behind: once the asset is
  // set, the next call makes the copy.
  EXPECT_EQ(r->material(), nullptr) << "no material, no copy";
  r->sharedMaterial = asset;
  auto m = r->material();
  EXPECT_NE(m, asset);
  EXPECT_EQ(m->name, "skin (Instance)");
  EXPECT_EQ(m->GetFloat("_Glow"), 2);
  EXPECT_EQ(r->material(), m) << "the same copy each time";
  EXPECT_TRUE(r->hasMaterialInstance());
  // Releasing puts the asset back as the shared material, so the renderer no longer uses the copy.
  r->ReleaseMaterialInstance();
  EXPECT_EQ(r->sharedMaterial, asset);
  EXPECT_FALSE(r->hasMaterialInstance());
}

}  // namespace
