// The motion helpers as game scripts use them: a Bézier move with its callback, the eased
// progress bar, the transform extensions and the endless rotate loop, and the errors scripts
// get for wrong arguments, NaN and destroyed objects.
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Steps scripted motions through a fixed number of frames and compares them with values computed
// in the script itself. Some motions span several cases: a later case picks up the objects of an
// earlier one through cases[1] or cases[3], the same table that run received as c. Those cases
// therefore depend on the order of the list and on the frames already spent, and inserting, moving
// or lengthening a case before them changes what they see.
class ScriptMotionTest : public ScriptCasesTest {};

// The expected values imply 0.02 seconds a frame. After 2 frames of a 0.1 second move the linear
// progress is 0.4, which the Sin ease turns into sin(0.4 * pi / 2), about 0.588, placing the mover
// near (63.0, 72.7). Three more frames make 0.1 seconds, so arrival falls on frame 5. In the same
// way, 25 frames are half of the one-second rotate loop: starting at 90 and turning back 180 gives
// -90, which the check normalises to 270.
TEST_F(ScriptMotionTest, MotionHelpersFromScripts) {
  // The bar clamps 1.5 to 1 and reaches it on frame 120, so it must still be short after 119. The
  // next case adds 2 frames, up to 121, and only the last of them starts with the bar already at
  // its target, hence one callback. SetValue(0) shows in a single frame, as falling is not eased
  // over 120 frames. The NaN passed right after it raises an error and must leave the target at 0,
  // which the following case confirms.
  auto failures = RunCases(R"(
    local function bezier(a, b, c, d, t)
      local u = 1 - t
      return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d
    end
    cases = {
      {name = 'a Bezier move along the curve, then the callback', run = function(c)
        c.go = SceneObject('mover')
        c.mover = c.go:AddComponent('BezierMove2D')
        local cfg = BezierConfig()
        expect(cfg.posType, EBezierPosType.World, 'world by default')
        expect(cfg.easeType, EBezierEaseType.Linear)
        cfg.from = Vector2(0, 0) cfg.control1 = Vector2(0, 100) cfg.control2 = Vector2(100, 100) cfg.to = Vector2(100, 0)
        cfg.easeType = 'Sin'
        cfg.posType = EBezierPosType.Local
        c.arrived = 0
        c.mover:MoveTo(cfg, 0.1, function() c.arrived = c.arrived + 1 end)
      end, frames = 2, check = function(c)
        local t = math.sin(0.4 * math.pi / 2)
        near(c.go.transform.localPosition.x, bezier(0, 0, 100, 100, t), 1e-3, 'x at frame 2')
        near(c.go.transform.localPosition.y, bezier(0, 100, 100, 0, t), 1e-3, 'y at frame 2')
        expect(c.arrived, 0)
        expect(c.mover.running, true)
      end},
      {name = 'arrival', frames = 3, check = function()
        local c = cases[1]
        expect(c.arrived, 1, 'called back once, on frame 5')
        near(c.go.transform.localPosition.x, 100, 1e-3)
        c.mover:MoveTo(BezierConfig(), 1)  -- the callback may be left out
        expectRaise('the curve has a NaN', function()
          local bad = BezierConfig() bad.to = Vector2(0 / 0, 0) c.mover:MoveTo(bad, 1)
        end)
        expectRaise('invalid lua type for EBezierEaseType! Expect number or string, got + table',
                    function() BezierConfig().easeType = {} end)
        expectRaise('invalid arguments to BezierMove2D.MoveTo!', function() c.mover:MoveTo(1, 2) end)
      end},
      {name = 'an eased bar fills in 120 frames', run = function(c)
        c.go = SceneObject.CreateUI('Bar')
        c.slider = c.go:AddComponent('Slider')
        c.bar = c.go:AddComponent('EaseSlider')
        expect(c.bar.slider, c.slider, 'the slider on its object')
        c.calls = 0
        c.bar.consistencyCallback = function(v) c.calls = c.calls + 1 c.last = v end
        c.bar:SetValue(1.5)
        expect(c.bar:GetValue(), 1)
      end, frames = 119, check = function(c)
        expect(c.bar:GetValueForDisplay() < 1, true, 'not full after 119 frames')
      end},
      {name = 'full on frame 120, then consistent', frames = 2, check = function()
        local c = cases[3]
        expect(c.bar:GetValueForDisplay(), 1)
        expect(c.calls, 1, 'one frame began at the target')
        expect(c.last, 1)
        c.bar:SetValue(0)
        expectRaise('expected a finite number', function() c.bar:SetValue(0 / 0) end)
      end},
      {name = 'down in one frame', frames = 1, check = function()
        local c = cases[3]
        expect(c.bar:GetValueForDisplay(), 0)
        c.bar.slider = nil
        expect(c.bar.slider, nil)
      end},
      {name = 'transform extensions', run = function(c)
        local go = SceneObject('go')
        local t = go.transform
        t.localPosition = Vector3(1, 2, 3)
        t:SetPosX(5) t:SetLocalPosY(6) t:SetLocalPosZ(7)
        expect(t.localPosition.x, 5) expect(t.localPosition.y, 6) expect(t.localPosition.z, 7)
        t:SetPosXY(8, 9) t:SetLocalPosXY(1, 1) t:SetPosY(4) t:SetPosZ(0)
        expect(t.position.x, 1) expect(t.position.y, 4) expect(t.position.z, 0)
        t:SetLocalScaleXY(2) t:SetLocalScaleY(3) t:SetLocalScaleX(4)
        expect(t.localScale.x, 4) expect(t.localScale.y, 3) expect(t.localScale.z, 1)
        t:SetLocalRotationZ(90)
        near(t.localEulerAngles.z, 90, 1e-3)
        for i = 1, 3 do SceneObject('child' .. i).transform:SetParent(t) end
        expect(t.childCount, 3)
        t:DestroyAllChildren()
        c.t = t
        c.spin = t:DORotateLoop(1)
        expect(c.spin:IsActive(), true)
        expect(c.spin:Duration(), -1, 'endless')
        expectRaise('Transform.SetPosX', function() t:SetPosX(0 / 0) end)
        expectRaise('invalid arguments to Transform.SetLocalScaleXY!', function() t:SetLocalScaleXY('big') end)
        expectRaise('Transform.DORotateLoop: expected seconds above 0', function() t:DORotateLoop(0) end)
        local rt = SceneObject.CreateUI('ui').rectTransform
        rt:SetAnchoredPosX(12)
        expect(rt.anchoredPosition.x, 12)
        rt:SetLocalPosY(3)
        expect(rt.localPosition.y, 3, 'a rectangle transform is a transform too')
      end, frames = 25, check = function(c)
        expect(c.t.childCount, 0, 'children gone at the end of the frame')
        near((c.t.localEulerAngles.z + 360) % 360, 270, 1e-2, 'from 90, half a turn back')
        c.spin:Kill()
        expect(c.spin:IsActive(), false)
      end},
      {name = 'destroyed objects', run = function(c)
        local go = SceneObject('gone')
        c.t = go.transform
        c.mover = go:AddComponent('BezierMove2D')
        Object.Destroy(go)
      end, frames = 1, check = function(c)
        expectRaise('destroyed', function() c.t:SetPosX(1) end)
        expectRaise('destroyed', function() c.mover:MoveTo(BezierConfig(), 1) end)
      end},
    }
  )");
  // Since later cases reuse earlier objects, one early failure can bring others with it; read the
  // joined list from its start.
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
}  // namespace engine::test
