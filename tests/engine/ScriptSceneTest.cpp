// Scripts using scene objects, components by kind, transforms, rectangle transforms, cameras,
// canvases, screen, time and player preferences, written as game scripts would.
#include <gtest/gtest.h>

#include "platform/engine/PlayerPrefs.h"
#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Exercises the scene side of the script API: objects, components, transforms, cameras, canvases,
// screen, time and stored preferences. The fixture adds no setup, so RunCases itself starts the
// host with the recording entry and the case helpers. Each test passes one script whose cases run
// in order against the same live scene, so objects and settings left by one case are still there
// for the next.
class ScriptSceneTest : public ScriptCasesTest {};

// Covers lookup, components by kind, cloning, active state, layers, parenting and destruction on
// one shared hierarchy. The cases also fix where the API returns nil and where it raises: an
// absent component, a missing path or a child index past the end gives nil, while an unknown type
// to add, a negative or NaN index and a wrong argument type raise an error.
TEST_F(ScriptSceneTest, SceneObjectsAndComponents) {
  // Root/Panel/Button is built when the chunk loads, before the first `run`, and the cases share
  // it through locals. Later cases count on earlier ones leaving it usable: the copy of Root is
  // destroyed, Panel is made active again, and Other gets sibling index 1 because Panel is Root's
  // only child by then. The mask 33 is 1 << 5 for UI plus 1 << 0 for Default. Other is moved under
  // Panel first, so that putting Panel under Other would close a cycle. Destroy is checked one
  // frame later.
  auto failures = RunCases(R"(
    local root = SceneObject('Root')
    local panel = SceneObject('Panel', root)
    local button = SceneObject('Button', panel)
    button.tag = 'Player'
    cases = {
      {name = 'find by name, path and tag', run = function()
        expect(SceneObject.Find('Root'), root, 'by name')
        expect(SceneObject.Find('Root/Panel/Button'), button, 'by path')
        expect(SceneObject.Find('Root/Nope'), nil, 'missing path')
        expect(SceneObject.FindWithTag('Player'), button, 'by tag')
        expect(#SceneObject.FindGameObjectsWithTag('Player'), 1, 'all with tag')
        expect(root:FindChild('Panel/Button'), button, 'child path')
        expect(root.transform:Find('Panel').gameObject, panel, 'transform find')
      end},
      {name = 'add and get components by kind', run = function()
        local cam = root:AddComponent('Camera')
        expect(cam.typeName, 'Camera')
        expect(root:GetComponent('Camera'), cam)
        expect(root:GetComponent('Canvas'), nil, 'absent kind')
        expect(#root:GetComponents('Component'), 2, 'transform + camera')
        expect(button:GetComponentInParent('Camera'), cam, 'in parent')
        expect(root:GetComponentInChildren('Camera'), cam, 'in children')
        expect(cam:GetComponent('Transform'), root.transform, 'component:GetComponent')
        expectRaise("no component type 'Nope'", function() root:AddComponent('Nope') end)
        expectRaise("'Transform' cannot be added", function() root:AddComponent('Transform') end)
        expectRaise('invalid arguments to SceneObject.AddComponent!', function() root:AddComponent(5) end)
        expectRaise('invalid arguments to SceneObject.GetComponent!', function() root:GetComponent() end)
      end},
      {name = 'instantiate a hierarchy', run = function()
        local copy = Object.Instantiate(root)
        expect(copy.name, 'Root(Clone)')
        expect(copy.childCount, 1)
        expect(copy:FindChild('Panel/Button').tag, 'Player')
        local under = Object.Instantiate(button, panel)
        expect(under.parent, panel)
        expectRaise('the original is nil or destroyed', function() Object.Instantiate(nil) end)
        Object.Destroy(copy)
      end},
      {name = 'active state along the hierarchy', run = function()
        panel:SetActive(false)
        expect(button.activeSelf, true)
        expect(button.activeInHierarchy, false)
        expect(SceneObject.Find('Root/Panel'), nil, 'inactive objects are not found')
        panel:SetActive(true)
        expect(button.activeInHierarchy, true)
      end},
      {name = 'layers and tags', run = function()
        button.layer = 5
        expect(button.layer, 5)
        expect(LayerMask.LayerToName(5), 'UI')
        expect(LayerMask.NameToLayer('UI'), 5)
        expect(LayerMask.GetMask({'UI', 'Default'}), 33)
        expectRaise('SceneObject.layer: expected a whole number from 0 to 31', function() button.layer = 32 end)
        expectRaise('SceneObject.layer', function() button.layer = 0 / 0 end)
        expectRaise('SceneObject.layer', function() button.layer = 1.5 end)
        expect(button:CompareTag('Player'), true)
      end},
      {name = 'parents and siblings', run = function()
        local other = SceneObject('Other', root)
        expect(other:GetSiblingIndex(), 1)
        other:SetAsFirstSibling()
        expect(root:GetChild(0), other)
        expect(other:SetParent(panel), true)
        expect(other.parent, panel)
        expect(panel:SetParent(other), false, 'a cycle is refused')
        expectRaise('SceneObject.GetChild', function() root:GetChild(-1) end)
        expectRaise('SceneObject.GetChild', function() root:GetChild(0 / 0) end)
        expect(root:GetChild(99), nil)
      end},
      {name = 'destroyed objects', run = function()
        local gone = SceneObject('Gone')
        Object.Destroy(gone)
      end, frames = 1, check = function(c)
        expect(SceneObject.Find('Gone'), nil)
        local gone = nil
        for _, o in ipairs({}) do gone = o end
        expectRaise('the original is nil or destroyed', function() Object.Instantiate(gone) end)
      end},
    }
  )");
  // A case whose `run` raises is listed once and its frames and check are skipped, but later cases
  // still run, so one early failure can bring others that relied on its changes.
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// Checks layout and projection against values worked out by hand for a 1080 by 1920 screen. Unlike
// the test above, each case builds its own objects, so they don't depend on each other's results.
// None of them asks for frames: a changed anchor, camera setting or scale mode must show in the
// very next read, without waiting for the loop.
TEST_F(ScriptSceneTest, TransformsCamerasAndCanvases) {
  // The panel stretches across the canvas width, so it is 1080 - 100 = 980 wide and spans x 50 to
  // 1030; anchored at y 50 and 200 high, it ends at 250. Corners 1 and 3 are bottom-left and
  // top-right. The orthographic view is 5 high and 5 * 1080 / 1920 = 2.8125 wide from its centre,
  // so that point lands on the screen's top-right corner. With a 90 degree field of view, half the
  // height at depth 4 is 4 * tan 45 = 4, hence viewport y 1.
  auto failures = RunCases(R"(
    cases = {
      {name = 'transform values', run = function()
        local go = SceneObject('T')
        local t = go.transform
        t.localPosition = Vector3(1, 2, 3)
        near(t.position.y, 2)
        t.localScale = Vector3(2, 2, 2)
        near(t.lossyScale.x, 2)
        t.localEulerAngles = Vector3(0, 0, 90)
        near(t.right.y, 1, 1e-4, 'right after 90 degrees')
        expectRaise('Transform.localPosition: the vector has a NaN', function() t.localPosition = Vector3(0 / 0, 0, 0) end)
        expectRaise('invalid arguments to Transform.Translate!', function() t:Translate('x') end)
      end},
      {name = 'rect transform anchors, pivot, size and corners', run = function()
        local canvasGo = SceneObject.CreateUI('Canvas')
        canvasGo:AddComponent('Canvas')
        local panel = SceneObject.CreateUI('Panel', canvasGo)
        local rt = panel.rectTransform
        rt.anchorMin = Vector2(0, 0)
        rt.anchorMax = Vector2(1, 0)
        rt.pivot = Vector2(0.5, 0)
        rt.sizeDelta = Vector2(-100, 200)
        rt.anchoredPosition = Vector2(0, 50)
        near(rt.rect.width, 980)
        near(rt.rect.height, 200)
        local c = rt:GetWorldCorners()
        expect(#c, 4)
        near(c[1].x, 50) near(c[1].y, 50)
        near(c[3].x, 1030) near(c[3].y, 250)
        expect(rt:ContainsScreenPoint(Vector2(540, 100)), true)
        expect(rt:ContainsScreenPoint(Vector2(540, 300)), false)
        rt:SetAnchoredPosX(10)
        near(rt.anchoredPosition.x, 10)
        expectRaise('RectTransform.SetAnchoredPosY', function() rt:SetAnchoredPosY(1 / 0) end)
      end},
      {name = 'orthographic camera', run = function()
        local go = SceneObject('Cam')
        go.tag = 'MainCamera'
        local cam = go:AddComponent('Camera')
        cam.orthographic = true
        cam.orthographicSize = 5
        go.transform.position = Vector3(0, 0, -10)
        expect(Camera.main, cam)
        local s = cam:WorldToScreenPoint(Vector3(0, 0, 0))
        near(s.x, 540) near(s.y, 960) near(s.z, 10)
        local top = cam:WorldToScreenPoint(Vector3(5 * 1080 / 1920, 5, 0))
        near(top.x, 1080, 0.01) near(top.y, 1920, 0.01)
        local w = cam:ScreenToWorldPoint(Vector3(1080, 1920, 10))
        near(w.x, 5 * 1080 / 1920) near(w.y, 5) near(w.z, 0)
        expectRaise('Camera.fieldOfView', function() cam.fieldOfView = 0 / 0 end)
      end},
      {name = 'perspective camera', run = function()
        local cam = SceneObject('Persp'):AddComponent('Camera')
        cam.fieldOfView = 90
        local p = cam:WorldToViewportPoint(Vector3(0, 4, 4))
        near(p.x, 0.5) near(p.y, 1) near(p.z, 4)
        local back = cam:ViewportToWorldPoint(Vector3(0.5, 1, 4))
        near(back.y, 4) near(back.z, 4)
      end},
      {name = 'canvas scale modes and sorting', run = function()
        local go = SceneObject.CreateUI('Scaled')
        local canvas = go:AddComponent('Canvas')
        local scaler = go:AddComponent('CanvasScaler')
        scaler.uiScaleMode = 'ScaleWithScreenSize'
        scaler.referenceResolution = Vector2(540, 960)
        near(canvas.scaleFactor, 2)
        near(go.rectTransform.rect.width, 540)
        scaler.uiScaleMode = ScaleMode.ConstantPhysicalSize
        near(canvas.scaleFactor, 420 / 96)
        scaler.uiScaleMode = ScaleMode.ConstantPixelSize
        scaler.scaleFactor = 0.5
        near(canvas.scaleFactor, 0.5)
        canvas.sortingOrder = 10
        expect(canvas.sortingOrder, 10)
        expect(canvas.isRootCanvas, true)
        expectRaise('invalid name', function() scaler.uiScaleMode = 'Bigger' end)
        expectRaise('CanvasScaler.uiScaleMode', function() scaler.uiScaleMode = 7 end)
        expectRaise('Canvas.scaleFactor', function() canvas.scaleFactor = -1 end)
        expectRaise('Canvas.sortingOrder', function() canvas.sortingOrder = 1e12 end)
      end},
    }
  )");
  // The canvas case picks a reference of 540 by 960, exactly half the screen on both axes, so the
  // factor is 2 whether width or height is matched, and the canvas is 1080 / 2 = 540 units wide.
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// Covers state that belongs to the whole engine rather than to one object, so changes carry over
// from case to case. Bad input is answered in two ways: a device profile that can't be applied
// returns false and leaves the screen as it was, while a bad property value or argument raises an
// error naming the member.
TEST_F(ScriptSceneTest, ScreenTimeAndPrefs) {
  // The orientation case needs the 1080 by 2400 screen that the first case's profile set:
  // landscape swaps it to 2400 by 1080, and portrait swaps it back. The time case sets the scale
  // in `run` so that both frames use it: 0.02 s unscaled becomes 0.01 s scaled, while the fixed
  // step stays 0.02. Its check puts the scale back to 1. For preferences, 1.5 is not whole and
  // 2^40 doesn't fit in 32 bits, so SetInt refuses both, and reading a string with GetInt gives
  // the fallback.
  auto failures = RunCases(R"(
    cases = {
      {name = 'screen from a device profile', run = function()
        expect(Screen.width, 1080)
        expect(Screen.ApplyDeviceProfile('{"width":1080,"height":2400,"dpi":480,"safeArea":{"x":0,"y":90,"width":1080,"height":2250}}'), true)
        expect(Screen.height, 2400)
        near(Screen.dpi, 480)
        near(Screen.safeArea.y, 90)
        near(Screen.safeArea.height, 2250)
        expect(Screen.ApplyDeviceProfile('{"width":-5}'), false, 'a bad size')
        expect(Screen.ApplyDeviceProfile('{"orientation":"Sideways"}'), false, 'an unknown orientation')
        expect(Screen.ApplyDeviceProfile('not json'), false)
        expect(Screen.height, 2400, 'bad profiles change nothing')
      end},
      {name = 'orientation swaps the screen', run = function()
        Screen.orientation = 'LandscapeLeft'
        expect(Screen.orientation, ScreenOrientation.LandscapeLeft)
        expect(Screen.width, 2400)
        expect(Screen.height, 1080)
        Screen.orientation = ScreenOrientation.Portrait
        expect(Screen.width, 1080)
        expectRaise('Screen.orientation', function() Screen.orientation = 9 end)
        Screen.SetResolution(720, 1280)
        expect(Screen.width, 720)
        expectRaise('Screen.SetResolution', function() Screen.SetResolution(0, 100) end)
        expectRaise('Screen.SetResolution', function() Screen.SetResolution(0 / 0, 100) end)
      end},
      {name = 'time values and scale', run = function(c)
        c.frame = Time.frameCount
        Time.timeScale = 0.5
      end, frames = 2, check = function(c)
        expect(Time.frameCount, c.frame + 2)
        near(Time.deltaTime, 0.01, 1e-6)
        near(Time.unscaledDeltaTime, 0.02, 1e-6)
        near(Time.fixedDeltaTime, 0.02, 1e-6)
        expect(Time.inFixedTimeStep, false)
        expect(Time.timeAsDouble <= Time.unscaledTime, true)
        expectRaise('Time.timeScale', function() Time.timeScale = 0 / 0 end)
        expectRaise('Time.timeScale', function() Time.timeScale = -1 end)
        expectRaise('Time.fixedDeltaTime', function() Time.fixedDeltaTime = 0 end)
        Time.timeScale = 1
        near(Time.maximumDeltaTime, 1 / 3, 1e-3)
      end},
      {name = 'player preferences', run = function()
        PlayerPrefs.SetInt('coins', 42)
        PlayerPrefs.SetFloat('volume', 0.25)
        PlayerPrefs.SetString('name', 'Ada')
        expect(PlayerPrefs.GetInt('coins'), 42)
        near(PlayerPrefs.GetFloat('volume'), 0.25)
        expect(PlayerPrefs.GetString('name'), 'Ada')
        expect(PlayerPrefs.GetInt('missing', 7), 7)
        expect(PlayerPrefs.GetInt('name', 3), 3, 'another type reads as the fallback')
        expect(PlayerPrefs.HasKey('coins'), true)
        PlayerPrefs.DeleteKey('coins')
        expect(PlayerPrefs.HasKey('coins'), false)
        expectRaise('PlayerPrefs.SetInt', function() PlayerPrefs.SetInt('x', 1.5) end)
        expectRaise('PlayerPrefs.SetInt', function() PlayerPrefs.SetInt('x', 2^40) end)
        expectRaise('PlayerPrefs.SetFloat', function() PlayerPrefs.SetFloat('x', 0 / 0) end)
        expectRaise('invalid arguments to PlayerPrefs.SetString!', function() PlayerPrefs.SetString('x') end)
        expect(PlayerPrefs.Save(), true)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
  // Reads the same key from C++, showing that scripts and native code share one preference store.
  // It works because the script deletes only `coins` and leaves `name` in place.
  EXPECT_EQ(PlayerPrefs::GetString("name"), "Ada");
}

}  // namespace
}  // namespace engine::test
