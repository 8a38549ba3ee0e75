// The layout, raycast and object helpers as game scripts use them: hit records from the ray
// casts (masks, lengths, nothing hit), the slot button by direction name, the scene-object
// extensions, and the engine rows they stand on (colliders, rays, animators, particles).
#include <gtest/gtest.h>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Builds small scenes from Lua, calls the helpers on them, and compares the results with positions
// and angles that can be worked out by hand. Objects that check needs travel from run in the table
// c. Frames are let pass where a result depends on them: destruction completes at the end of a
// frame, and particles need time to be emitted. Wrong arguments are tried beside the valid calls,
// so a case also fixes the limits that each helper accepts.
class ScriptLayoutTest : public ScriptCasesTest {};

// The box is centred at z = 5 with size 2, so its near face is at 4: the unlimited ray hits at
// distance 4, and a ray of length 3 falls short. A miss still returns a record, with a nil
// collider and distance 0, so scripts can read its fields without a nil test. The circle at x = 3
// with radius 1 is met at distance 2, and the 3D ray from z = -10 crosses its plane after 10. An
// infinite length (1 / 0) is accepted, while NaN (0 / 0) raises an error.
TEST_F(ScriptLayoutTest, LayoutHelpersFromScripts) {
  // Panel and Badge are empty classes that must exist before AddLuaComponent names them; the check
  // recognises each instance by the class in its metatable's __index. Slot directions turn
  // clockwise as negative angles, and eulerAngles reads back within 0 to 360: Down is -90 and
  // reads 270, UpRight is -315 and reads 45. Directions run from 0 to 7, so 8 is the first one
  // refused. RemoveChildren empties the list at once, whereas an object that calls RemoveSelf is
  // not null until the frame ends, which is why that result is read in check.
  auto failures = RunCases(R"(
    classes.Panel = {}
    classes.Badge = {}
    cases = {
      {name = 'ray casts return their hit records', run = function(c)
        local wall = SceneObject('wall')
        wall.transform.position = Vector3(0, 0, 5)
        local box = wall:AddComponent('BoxCollider')
        box.size = Vector3(2, 2, 2)
        local hit = RaycastWithHit.Raycast(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)))
        expect(hit.collider, box, 'the box is hit')
        near(hit.distance, 4)
        near(hit.point.z, 4)
        expect(hit.transform, wall.transform)
        local miss = RaycastWithHit.RaycastWithLengthAndLayerMask(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), 3, -1)
        expect(miss.collider, nil, 'too short')
        expect(miss.distance, 0)
        local masked = RaycastWithHit.RaycastWithLengthAndLayerMask(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), 10, LayerMask.GetMask({'UI'}))
        expect(masked.collider, nil, 'wrong layer')
        expectRaise('expected a distance of 0 or more', function()
          RaycastWithHit.RaycastWithLengthAndLayerMask(Ray(), 0 / 0, -1)
        end)
        expectRaise('invalid arguments to RaycastWithHit.Raycast!', function() RaycastWithHit.Raycast(5) end)

        local flat = SceneObject('flat')
        flat.transform.position = Vector3(3, 0, 0)
        local circle = flat:AddComponent('CircleCollider2D')
        circle.radius = 1
        local h2 = RaycastWithHit.Raycast2D(Vector2(0, 0), Vector2(1, 0))
        expect(h2.collider, circle)
        near(h2.distance, 2)
        local down = RaycastWithHit.Raycast2DWithLengthAndLayerMask(Ray(Vector3(3, 0, -10), Vector3(0, 0, 1)), 1 / 0, -1)
        expect(down.collider, circle, 'the 3D ray crosses the circle')
        near(down.distance, 10)
        expect(Physics2D.OverlapPoint(Vector2(3, 0.5)), circle)
        c.kept = h2
        Object.Destroy(flat)
      end, frames = 1, check = function(c)
        expect(c.kept.collider, nil, 'a kept record outlives its collider')
        expect(RaycastWithHit.Raycast2D(Vector2(0, 0), Vector2(1, 0)).collider, nil)
      end},
      {name = 'the slot button by direction', run = function(c)
        local go = SceneObject.CreateUI('slot')
        local b = go:AddComponent('MoSlotButton')
        b:SetDirection('Down')
        near(go.transform.eulerAngles.z, 270, 1e-3, 'turned -90')
        b:SetDirection(MoSlotButtonDirection.UpRight)
        near(go.transform.eulerAngles.z, 45, 1e-3, '-315 is +45')
        b:SetAngle(30)
        near(go.transform.eulerAngles.z, 30, 1e-3)
        expectRaise('expected a finite number', function() b:SetAngle(0 / 0) end)
        expectRaise('invalid lua type for MoSlotButtonDirection!', function() b:SetDirection({}) end)
        expectRaise('expected a direction from 0 to 7', function() b:SetDirection(8) end)
        b:SetIcon(Sprite('gem', 10, 10))  -- no icon in the scene: a warning, no error
      end},
      {name = 'scene-object extensions', run = function(c)
        local list = SceneObject('list')
        for i = 1, 4 do SceneObject('item' .. i, list) end
        list:RemoveChildren()
        expect(list.childCount, 0, 'detached at once')
        list:SetPos(1, 2, 3)
        near(list:GetPos().y, 2)
        local other = SceneObject('other')
        other.transform:SetPosition(5, 6, 7)
        other.transform:SetLocalScale(2, 2, 2)
        other.transform:SetLocalRotation(0, 0, 90)
        local t = SceneObject('t').transform
        t:SetTransform(other.transform, true)
        near(t.position.x, 5)
        near(t.localScale.x, 2)
        near(t.eulerAngles.z, 90, 1e-3)
        expectRaise('the target transform is nil', function() t:SetTransform(nil, true) end)
        expectRaise('expected a finite number', function() t:SetPosition(0 / 0, 0, 0) end)
        c.gone = SceneObject('gone')
        c.gone:RemoveSelf()
        expect(c.gone:IsNull(), false, 'until the end of the frame')

        c.host = SceneObject('host')
        c.host:AddLuaComponent('Panel')
        c.host:AddLuaComponent('Badge')
        expect(SceneObject('bare'):GetLuaTable(), nil, 'no script components, no table')
      end, frames = 1, check = function(c)
        expect(c.gone:IsNull(), true)
        local first = c.host:GetLuaTable()
        expect(getmetatable(first).__index, classes.Panel, 'the first script component')
        expect(getmetatable(c.host:GetLuaTable('')).__index, classes.Panel, 'an empty name is no name')
        expect(getmetatable(c.host:GetLuaTable('Badge')).__index, classes.Badge)
        expect(c.host:GetLuaTable('Nope'), nil)
      end},
      {name = 'animators and particle systems', run = function(c)
        local go = SceneObject('fx')
        c.ps = go:AddComponent('ParticleSystem')
        c.ps.emissionRate = 50
        c.ps:Play()
        expect(c.ps.isPlaying, true)
        expectRaise('expected a whole number', function() c.ps.maxParticles = 1e9 end)
        c.anim = go:AddComponent('Animator')
        expect(c.anim:Play('nothing'), false, 'no such state')
        expect(c.anim:GetCurrentAnimatorStateInfo().name, '')
      end, frames = 10, check = function(c)
        expect(c.ps.particleCount > 0, true, 'particles emitted')
        c.ps:Stop(true, true)
        expect(c.ps.particleCount, 0)
      end},
    }
  )");
  // One assertion covers the whole script, so the joined text has to tell the failing cases apart.
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
}  // namespace engine::test
