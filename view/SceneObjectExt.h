// SceneObjectExt: housekeeping operations scripts call on scene objects, transforms and
// textures (null checks, deferred removal, clearing children, poses, PNG bytes). The script
// component lookup of this family (GetLuaTable) lives with the script components in lua/.
#pragma once

#include <string>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Texture.h"
#include "platform/engine/Transform.h"

namespace view::SceneObjectExt {

// True when o is absent or already destroyed.
bool IsNull(const engine::Ref<engine::Object>& o);
// The engine's deferred destroy (end of the frame); nothing for an absent object.
void RemoveSelf(engine::Object* o);
// Detaches (keeping local values) and destroys every child. Detaching is what makes the
// children go from go at once, although their destruction waits for the end of the frame.
// Returns how many were removed.
size_t RemoveChildren(engine::SceneObject& go);
// The texture's pixels as PNG bytes; empty (logged) for an absent texture or a failed encode.
std::string EncodeToPNGData(const engine::Texture2D* texture);
void SetPos(engine::SceneObject& go, float x, float y, float z);
engine::Vector3 GetPos(const engine::SceneObject& go);
// target's world position and rotation onto t, and its local scale when scale is true.
void SetTransform(engine::Transform& t, const engine::Transform& target, bool scale);
void SetPosition(engine::Transform& t, float x, float y, float z);
void SetLocalScale(engine::Transform& t, float x, float y, float z);
// Euler angles in degrees.
void SetLocalRotation(engine::Transform& t, float x, float y, float z);

}  // namespace view::SceneObjectExt
