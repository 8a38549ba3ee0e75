// The element icon and art title rows as game scripts use them, through the real host: an icon
// whose picture cannot load sends the player to the full download; the art title sets both
// texts; wrong arguments raise the bridge's error.
#include <gtest/gtest.h>

#include "content/AddressableManager.h"
#include "content/DataResource.h"
#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Lets scripts load an icon through a configuration list that the fixture registers on the C++
// side. Script and fixture meet in static state: the script reads the list from
// DataResource.ConfigMap, and a failed load raises AddressableManager.bNeedAllRes, which the
// script then checks. Because that state outlives a test, the fixture fills the map before each
// one and resets both afterwards.
class ScriptElementTest : public ScriptCasesTest {
 protected:
  void SetUp() override {
    auto images = std::make_shared<ResConfigList>();
    // This key is the name the script passes to Init; 'nothing' has no entry, so the two calls
    // take different paths.
    images->resConfigList.push_back(std::make_shared<ResConfig>(ResConfig{"fire", "Assets/Art/fire.png", {}}));
    // The key must match the field the script reads, ConfigMap.ImageFileConfig.
    DataResource::ConfigMap["ImageFileConfig"] = images;
  }
  void TearDown() override {
    DataResource::ConfigMap.clear();
    // The missing picture sets this flag during the test, and left set it would carry over into
    // later tests in the same process.
    AddressableManager::bNeedAllRes = false;
  }
};

// The callback count must be exactly 1: Init('fire') reports back even though its load fails,
// within the three frames allowed.
TEST_F(ScriptElementTest, ElementIconsAndArtTitlesFromScripts) {
  // Copying a card remaps a reference that points inside the copied tree, so the copy's icon draws
  // on the copy's own 'pic'. A reference to an image outside the tree is kept as it is. Destroying
  // the original and checking a frame later proves that the copy does not lean on the original's
  // image.
  auto failures = RunCases(R"(
    cases = {
      {name = 'an icon whose picture is missing', run = function(c)
        c.go = SceneObject.CreateUI('slot')
        c.icon = c.go:AddComponent('ElementInUI')
        expect(c.icon.UseConfigScaleAll, false)
        expect(c.icon.ImageConfigList, nil)
        c.icon.ImageConfigList = DataResource.ConfigMap.ImageFileConfig
        c.icon.UseConfigScaleAll = true
        c.img = SceneObject.CreateUI('img'):AddComponent('Image')
        c.icon.content = c.img
        expect(c.icon.content, c.img)
        c.called = 0
        c.icon:Init('fire', true, function() c.called = c.called + 1 end)
        c.icon:Init('nothing', false)  -- no entry: logged, no callback
        c.icon:UpdateShow()
      end, frames = 3, check = function(c)
        expect(c.called, 1, 'called back once the load failed')
        expect(AddressableManager.bNeedAllRes, true)
        expect(c.icon.UseConfigScaleAll, true)
        expectRaise('invalid arguments to ElementInUI.Init!', function() c.icon:Init({}, true) end)
      end},
      {name = 'a copied icon shows on its own image', run = function(c)
        local card = SceneObject.CreateUI('card')
        local pic = SceneObject.CreateUI('pic', card)
        local icon = card:AddComponent('ElementInUI')
        icon.content = pic:AddComponent('Image')
        c.copy = Object.Instantiate(card)
        c.icon = c.copy:GetComponent('ElementInUI')
        expect(c.icon.content, c.copy:FindChild('pic'):GetComponent('Image'), 'the copy names its own image')
        expect(icon.content, pic:GetComponent('Image'), 'the original keeps its image')
        local elsewhere = SceneObject.CreateUI('elsewhere'):AddComponent('Image')
        icon.content = elsewhere
        expect(Object.Instantiate(card):GetComponent('ElementInUI').content, elsewhere, 'an image outside stays')
        Object.Destroy(card)
      end, frames = 1, check = function(c)
        expect(c.icon.content, c.copy:FindChild('pic'):GetComponent('Image'), 'still there once the original is gone')
        c.icon:UpdateShow()
      end},
      {name = 'an art title', run = function(c)
        local go = SceneObject.CreateUI('title')
        c.art = go:AddComponent('ArtText')
        c.art:SetText('no parts yet')  -- nothing set: nothing to do
        expectRaise('invalid arguments to ArtText.SetText!', function() c.art:SetText() end)
        expect(SceneObject.CreateUI('w'):AddComponent('WarpText') ~= nil, true, 'known by name')
        expect(SceneObject.CreateUI('f'):AddComponent('TextBestFitter') ~= nil, true)
        expect(SceneObject.CreateUI('e'):AddComponent('ElementText') ~= nil, true)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace engine::test
