// One-line setters for single coordinates of a transform's position, scale and rotation (the
// rest of the pose is kept), DestroyAllChildren, and DORotateLoop: an endless spin on the tween
// library. Main thread.
#pragma once

#include "platform/engine/Tweens.h"

namespace engine {
class Transform;
}

namespace view::TransformExt {

// Destroys each child's object, from the last child to the first (at the end of the frame, as
// every destruction).
void DestroyAllChildren(engine::Transform& t);

void SetPosX(engine::Transform& t, float x);
void SetPosY(engine::Transform& t, float y);
void SetPosZ(engine::Transform& t, float z);
void SetPosXY(engine::Transform& t, float x, float y);
void SetLocalPosX(engine::Transform& t, float x);
void SetLocalPosY(engine::Transform& t, float y);
void SetLocalPosZ(engine::Transform& t, float z);
void SetLocalPosXY(engine::Transform& t, float x, float y);
void SetLocalScaleX(engine::Transform& t, float s);
void SetLocalScaleY(engine::Transform& t, float s);
void SetLocalScaleXY(engine::Transform& t, float s);  // x and y both s
// Local rotation = Euler (current local x angle, current local y angle, r).
void SetLocalRotationZ(engine::Transform& t, float r);

// An endless tween of the local rotation by (0, 0, -360) degrees a loop, onceDuration seconds
// a loop, each loop continuing from the last, linear.
engine::Tween DORotateLoop(engine::Transform& t, float onceDuration);

}  // namespace view::TransformExt
