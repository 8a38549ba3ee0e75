// Scripts using tweens and sequences: values at exact frames under the fixed 0.02 s step,
// eases, delays, loops, callbacks, kill / complete / pause, and dead targets.
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Runs tables of Lua cases against the tween functions and compares positions, colours, callback
// counts and error messages with values worked out by hand. For a case, run sets things up, the
// engine steps the given number of frames, and check looks at the result; both get the case table
// itself, so what run stores on c is there for check. The cases of a test go in order in one Lua
// state, and some read an earlier one as cases[n], so adding, removing or resizing a case can
// shift those indices and frame totals.
class ScriptTweenTest : public ScriptCasesTest {};

// Expected values come from frames * 0.02 s over the duration. The linear move is at 25 * 0.02 / 1
// = 0.5 of 10, so 5. The delayed tween has 1 s behind it, 0.5 s of that being delay, so it is at
// 0.5. The yoyo tween of case 4 is followed through three cases: 75 + 24 + 1 = 100 frames, two
// passes of 50, so OnComplete must still be silent at frame 99 and have run once at frame 100.
// Three incremental passes of 25 frames add 1 each and end at 3.
TEST_F(ScriptTweenTest, TweensAtExactFrames) {
  // The eases are read at half time: InQuad 0.5^2 = 0.25, OutQuad 1 - 0.25 = 0.75, InExpo 2^(10 *
  // (0.5 - 1)) = 2^-5, OutBounce 7.5625 * (0.5 - 1.5 / 2.75)^2 + 0.75 = 0.765625. The Float
  // callback first gets 10 * 0.02 = 0.2, so an extra call at creation would break the count of 50.
  // Time.timeScale outlives the case that sets it, which is why the last check puts back 1. At 0.5
  // the scaled tween covers 25 * 0.02 * 0.5 = 0.25, the one with SetUpdate(true) covers 0.5.
  auto failures = RunCases(R"(
    local function obj(name)
      local go = SceneObject(name)
      return go.transform
    end
    cases = {
      {name = 'linear move: value at frame n', run = function(c)
        c.t = obj('mover')
        c.tw = Tween.Move(c.t, Vector3(10, 0, 0), 1):SetEase(Ease.Linear)
      end, frames = 25, check = function(c)
        near(c.t.position.x, 5, 1e-4, 'frame 25 of 50')
        expect(c.tw:IsActive(), true)
        near(c.tw:Elapsed(), 0.5, 1e-6)
        near(c.tw:Duration(), 1, 1e-6)
      end},
      {name = 'eases', run = function(c)
        c.rows = {}
        for _, e in ipairs({'Linear', 'InQuad', 'OutQuad', 'InOutQuad', 'InCubic', 'OutSine', 'OutBounce', 'InExpo'}) do
          local t = obj('ease' .. e)
          Tween.LocalMove(t, Vector3(1, 0, 0), 1):SetEase(e)
          c.rows[#c.rows + 1] = {e, t}
        end
      end, frames = 25, check = function(c)
        local want = {Linear = 0.5, InQuad = 0.25, OutQuad = 0.75, InOutQuad = 0.5, InCubic = 0.125,
                      OutSine = math.sin(math.pi / 4), OutBounce = 0.765625, InExpo = 2 ^ -5}
        for _, row in ipairs(c.rows) do near(row[2].localPosition.x, want[row[1]], 1e-4, row[1]) end
      end},
      {name = 'delay, then the tween', run = function(c)
        c.t = obj('late')
        Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):SetEase('Linear'):SetDelay(0.5)
      end, frames = 50, check = function(c)
        near(c.t.localPosition.x, 0.5, 1e-4, 'half way after 0.5 s of delay')
      end},
      {name = 'yoyo loops come back', run = function(c)
        c.t = obj('yoyo')
        c.done = 0
        c.tw = Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):SetEase('Linear'):SetLoops(2, LoopType.Yoyo)
          :OnComplete(function() c.done = c.done + 1 end)
      end, frames = 75, check = function(c)
        near(c.t.localPosition.x, 0.5, 1e-4, 'half way back')
        expect(c.done, 0)
      end},
      {name = 'yoyo loops complete on frame 100', frames = 24, check = function(c)
        local y = cases[4]
        expect(y.done, 0, 'frame 99')
      end},
      {name = 'yoyo complete', frames = 1, check = function()
        local y = cases[4]
        expect(y.done, 1, 'frame 100')
        near(y.t.localPosition.x, 0, 1e-6)
        expect(y.tw:IsActive(), false)
      end},
      {name = 'incremental loops keep going', run = function(c)
        c.t = obj('inc')
        Tween.LocalMove(c.t, Vector3(1, 0, 0), 0.5):SetEase('Linear'):SetLoops(3, 'Incremental')
      end, frames = 75, check = function(c)
        near(c.t.localPosition.x, 3, 1e-4)
      end},
      {name = 'scale, rotate, anchored position, fade, colour, value', run = function(c)
        c.t = obj('many')
        Tween.Scale(c.t, 3, 1):SetEase('Linear')
        Tween.Rotate(c.t, Vector3(0, 0, 90), 1):SetEase('Linear')
        local ui = SceneObject.CreateUI('uiTween')
        c.rt = ui.rectTransform
        Tween.AnchorPos(c.rt, Vector2(100, -50), 1):SetEase('Linear')
        c.g = ui:AddComponent('Graphic')
        Tween.Fade(c.g, 0, 1):SetEase('Linear')
        c.g2 = SceneObject.CreateUI('tint'):AddComponent('Graphic')
        Tween.Color(c.g2, Color(0, 0, 1, 1), 1):SetEase('Linear')
        c.values = {}
        Tween.Float(0, 10, 1, function(v) c.values[#c.values + 1] = v end):SetEase('Linear')
      end, frames = 50, check = function(c)
        near(c.t.localScale.x, 3, 1e-4)
        near(c.t.localEulerAngles.z, 90, 1e-3)
        near(c.rt.anchoredPosition.x, 100, 1e-3) near(c.rt.anchoredPosition.y, -50, 1e-3)
        near(c.g.color.a, 0, 1e-6)
        near(c.g2.color.r, 0, 1e-6) near(c.g2.color.b, 1, 1e-6)
        expect(#c.values, 50, 'one value per frame')
        near(c.values[1], 0.2, 1e-5) near(c.values[25], 5, 1e-4) near(c.values[50], 10, 1e-6)
      end},
      {name = 'unscaled time ignores the time scale', run = function(c)
        c.a, c.b = obj('scaled'), obj('unscaled')
        Time.timeScale = 0.5
        Tween.LocalMove(c.a, Vector3(1, 0, 0), 1):SetEase('Linear')
        Tween.LocalMove(c.b, Vector3(1, 0, 0), 1):SetEase('Linear'):SetUpdate(true)
      end, frames = 25, check = function(c)
        Time.timeScale = 1
        near(c.a.localPosition.x, 0.25, 1e-4)
        near(c.b.localPosition.x, 0.5, 1e-4)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// Separates the ways a tween can end. Kill() leaves the target where it is, 10 * 0.02 = 0.2 along,
// and runs no callback; a later Kill(true) on the same handle changes nothing. Complete() moves
// the target to its end value and runs the callback within the call, and the five frames after it
// show that the callback does not run again. A destroyed target ends the tween like a plain kill,
// without the callback. Pause is no end: the tween keeps its position for 10 frames and goes on
// after Play.
TEST_F(ScriptTweenTest, KillCompletePauseAndDeadTargets) {
  // The tween paused in case 3 is started again in its check, so case 4 sees exactly 10 frames of
  // it: 0.2. It is still running in case 5, which is why KillAll is tested with >= 1 and not with
  // an exact count. In the case of refused arguments, Tween.Move succeeds before SetLoops, SetEase
  // or OnComplete raises, so live tweens are left behind and the check ends with KillAll. The
  // victim is destroyed in run and used in check, one frame later, when its transform must be
  // refused with the same message as nil.
  auto failures = RunCases(R"(
    local function obj(name) return SceneObject(name).transform end
    cases = {
      {name = 'kill stops where it is, no callback', run = function(c)
        c.t = obj('k')
        c.done = false
        c.tw = Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):SetEase('Linear'):OnComplete(function() c.done = true end)
      end, frames = 10, check = function(c)
        c.tw:Kill()
        near(c.t.localPosition.x, 0.2, 1e-4)
        expect(c.tw:IsActive(), false)
        expect(c.done, false)
        c.tw:Kill(true)
        expect(c.done, false, 'a dead tween does nothing')
      end},
      {name = 'complete jumps to the end and calls back once', run = function(c)
        c.t = obj('c')
        c.done = 0
        c.tw = Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):OnComplete(function() c.done = c.done + 1 end)
        c.tw:Complete()
        expect(c.done, 1)
        near(c.t.localPosition.x, 1, 1e-6)
      end, frames = 5, check = function(c) expect(c.done, 1) end},
      {name = 'pause holds, play goes on', run = function(c)
        c.t = obj('p')
        c.tw = Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):SetEase('Linear')
        c.tw:Pause()
        expect(c.tw:IsPlaying(), false)
      end, frames = 10, check = function(c)
        near(c.t.localPosition.x, 0, 1e-6)
        c.tw:Play()
      end},
      {name = 'after play', frames = 10, check = function()
        near(cases[3].t.localPosition.x, 0.2, 1e-4)
      end},
      {name = 'kill by target and kill all', run = function(c)
        local t = obj('targets')
        Tween.LocalMove(t, Vector3(1, 0, 0), 1)
        Tween.Scale(t, 2, 1)
        expect(Tween.Kill(t), 2)
        expect(Tween.Kill(t), 0)
        Tween.Float(0, 1, 1, function() end)
        expect(Tween.KillAll() >= 1, true)
        expect(Tween.activeCount, 0)
      end},
      {name = 'a destroyed target ends its tween without a callback', run = function(c)
        local t = obj('doomed')
        c.done = false
        c.tw = Tween.LocalMove(t, Vector3(1, 0, 0), 1):OnComplete(function() c.done = true end)
        Object.Destroy(t.gameObject)
      end, frames = 3, check = function(c)
        expect(c.tw:IsActive(), false)
        expect(c.done, false)
      end},
      {name = 'tweens refuse nil and destroyed targets and bad numbers', run = function(c)
        local gone = cases[6].tw
        expectRaise('Tween.Move: the target is nil or destroyed', function() Tween.Move(nil, Vector3(), 1) end)
        local t = obj('ok')
        expectRaise('Tween.Move: expected seconds', function() Tween.Move(t, Vector3(), -1) end)
        expectRaise('Tween.Move: expected seconds', function() Tween.Move(t, Vector3(), 0 / 0) end)
        expectRaise('Tween.Move: the vector has a NaN', function() Tween.Move(t, Vector3(0 / 0, 0, 0), 1) end)
        expectRaise('Tween.SetLoops', function() Tween.Move(t, Vector3(), 1):SetLoops(0 / 0) end)
        expectRaise('Tween.SetEase', function() Tween.Move(t, Vector3(), 1):SetEase(99) end)
        expectRaise("invalid name 'Wobbly'", function() Tween.Move(t, Vector3(), 1):SetEase('Wobbly') end)
        expectRaise('Tween.OnComplete: expected a function', function() Tween.Move(t, Vector3(), 1):OnComplete(nil) end)
        expectRaise('invalid arguments to Tween.Move!', function() Tween.Move(t, 'x', 1) end)
        expectRaise('Tween.Fade: the target is nil or destroyed', function() Tween.Fade(nil, 0, 1) end)
        local victim = SceneObject('victim')
        local tr = victim.transform
        Object.Destroy(victim)
        c.tr = tr
      end, frames = 1, check = function(c)
        expectRaise('Tween.Move: the target is nil or destroyed', function() Tween.Move(c.tr, Vector3(), 1) end)
        Tween.KillAll()
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

TEST_F(ScriptTweenTest, Sequences) {
  // The first four cases follow one sequence for 10 + 5 + 25 + 20 = 60 frames, which is its 1.2 s.
  // At frame 10 the rotation is at 45 * 0.2 / 0.25 = 36; at frame 40 scale and fade are 0.3 of 0.5
  // s in, so 1.6 and 0.4. The looping sequence has passes of 10 frames, so 25 frames give two
  // callbacks and a move half done. A nested tween is run by its sequence: its own Kill has no
  // effect, and killing the sequence with true finishes it as well.
  auto failures = RunCases(R"(
    local function obj(name) return SceneObject(name).transform end
    cases = {
      {name = 'append, join, insert and callbacks on a timeline', run = function(c)
        c.t = obj('seq')
        c.log = {}
        local g = SceneObject.CreateUI('seqGraphic'):AddComponent('Graphic')
        c.g = g
        c.s = Tween.Sequence()
        expect(c.s.isSequence, true)
        expect(c.s:Append(Tween.LocalMove(c.t, Vector3(1, 0, 0), 0.5):SetEase('Linear')), true)
        expect(c.s:Append(Tween.Scale(c.t, 2, 0.5):SetEase('Linear')), true)
        expect(c.s:Join(Tween.Fade(g, 0, 0.5):SetEase('Linear')), true)
        c.s:AppendInterval(0.2)
        c.s:AppendCallback(function() c.log[#c.log + 1] = 'end@' .. Time.frameCount end)
        c.s:InsertCallback(0.3, function() c.log[#c.log + 1] = 'mid@' .. Time.frameCount end)
        c.s:Insert(0, Tween.Rotate(c.t, Vector3(0, 0, 45), 0.25):SetEase('Linear'))
        c.s:OnComplete(function() c.log[#c.log + 1] = 'done' end)
        near(c.s:Duration(), 1.2, 1e-6)
        c.start = Time.frameCount
      end, frames = 10, check = function(c)
        near(c.t.localPosition.x, 0.4, 1e-4, 'frame 10: the move')
        near(c.t.localEulerAngles.z, 36, 1e-3, 'the inserted rotation, 0.2 of 0.25 s')
        near(c.t.localScale.x, 1, 1e-6, 'the scale has not begun')
        near(c.g.color.a, 1, 1e-6)
        expect(#c.log, 0)
      end},
      {name = 'the callback at 0.3 s', frames = 5, check = function()
        local c = cases[1]
        expect(c.log[1], 'mid@' .. (c.start + 15))
        near(c.t.localPosition.x, 0.6, 1e-4)
        near(c.t.localScale.x, 1, 1e-6, 'frame 15: the scale starts at 0.5 s')
      end},
      {name = 'joined items run together', frames = 25, check = function()
        local c = cases[1]
        near(c.t.localScale.x, 1.6, 1e-4, 'frame 40')
        near(c.g.color.a, 0.4, 1e-4)
        expect(#c.log, 1)
      end},
      {name = 'the sequence completes on frame 60', frames = 20, check = function()
        local c = cases[1]
        expect(c.log[2], 'end@' .. (c.start + 60))
        expect(c.log[3], 'done')
        expect(c.s:IsActive(), false)
      end},
      {name = 'looping sequences restart their items and callbacks', run = function(c)
        c.t = obj('loopSeq')
        c.hits = 0
        c.s = Tween.Sequence()
        c.s:Append(Tween.LocalMove(c.t, Vector3(1, 0, 0), 0.2):SetEase('Linear'))
        c.s:AppendCallback(function() c.hits = c.hits + 1 end)
        c.s:SetLoops(3)
      end, frames = 25, check = function(c)
        expect(c.hits, 2, 'two passes ended')
        near(c.t.localPosition.x, 0.5, 1e-4, 'half way through the third pass')
      end},
      {name = 'kill, pause and a nested tween', run = function(c)
        c.t = obj('ctl')
        c.inner = Tween.LocalMove(c.t, Vector3(1, 0, 0), 1):SetEase('Linear')
        c.s = Tween.Sequence()
        c.s:Append(c.inner)
        expect(c.s:Append(c.inner), false, 'already placed')
        expect(c.s:Append(c.s), false, 'not into itself')
        c.inner:Kill()
        expect(c.inner:IsActive(), true, 'the sequence owns it')
        c.s:Pause()
      end, frames = 5, check = function(c)
        near(c.t.localPosition.x, 0, 1e-6, 'paused')
        c.s:Play()
      end},
      {name = 'after play, kill with complete', frames = 5, check = function()
        local c = cases[6]
        near(c.t.localPosition.x, 0.1, 1e-4)
        c.s:Kill(true)
        near(c.t.localPosition.x, 1, 1e-6)
        expect(c.inner:IsActive(), false)
        expect(c.s:Append(Tween.Scale(c.t, 1, 1)), false, 'a dead sequence takes nothing')
        Tween.KillAll()
      end},
      {name = 'started sequences refuse new items', run = function(c)
        c.s = Tween.Sequence()
        c.s:AppendInterval(1)
      end, frames = 1, check = function(c)
        expect(c.s:AppendInterval(1), false)
        expectRaise('Tween.AppendInterval', function() c.s:AppendInterval(-1) end)
        expectRaise('Tween.InsertCallback: expected a function', function() c.s:InsertCallback(0, nil) end)
        c.s:Kill()
      end},
      {name = 'handles of sequences and of other tweens, alive and gone', run = function(c)
        c.t = obj('handles')
        c.m = Tween.LocalMove(c.t, Vector3(1, 0, 0), 0.02):SetEase(Ease.Linear):SetDelay(0)
        c.s = Tween.Sequence()
        for _, h in ipairs({c.m, c.s}) do
          expect(rawequal(h:SetEase('Linear'):SetDelay(0), h), true, 'chains hand back the same handle')
          expect(getmetatable(h), 'host object')
          expect(tostring(h):match('^%a+'), 'Tween')
          expect(h.nothing, nil)
          expect(h:IsNull(), false)
          expectRaise('Tween.isSequence is read-only', function() h.isSequence = true end)
          expectRaise("Tween has no writable member 'x'", function() h.x = 1 end)
          expectRaise('invalid arguments to Tween.SetDelay!', function() h:SetDelay('soon') end)
          expectRaise('Tween.SetDelay: expected seconds from 0 to 1000000, got -1', function() h:SetDelay(-1) end)
        end
        expect(c.m.isSequence, false)
        expect(c.s.isSequence, true)
        c.s:Kill()
      end, frames = 1, check = function(c)
        expect(c.m:IsActive(), false, 'the move completed')
        expect(c.m.isSequence, false)
        expect(c.s.isSequence, false, 'a sequence that is gone')
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
}  // namespace engine::test
