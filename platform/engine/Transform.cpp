/*
 * Converts points, rotations and scales between a transform's own space and the world by recursing
 * up the parent chain. Nothing is cached, so results follow the current parents and cost grows
 * with depth.
 */
#include "platform/engine/Transform.h"

#include "platform/engine/SceneObject.h"

namespace engine {

Transform* Transform::parent() const {
  SceneObject* p = sceneObject() ? sceneObject()->parent() : nullptr;
  return p ? p->transform() : nullptr;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  // Scale, then rotate, then move: with scale 2, no rotation and position (1,0,0), the local point
  // (3,0,0) gives (7,0,0).
  Vector3 inParent = localPosition() + m_localRotation * local.Scale(m_localScale);
  const Transform* p = parent();
  return p ? p->TransformPoint(inParent) : inParent;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  const Transform* p = parent();
  // Undoes TransformPoint in reverse: the outermost parent first, then this position, rotation and
  // scale.
  Vector3 inParent = p ? p->InverseTransformPoint(world) : world;
  return SafeDivide(m_localRotation.Inverse() * (inParent - localPosition()), m_localScale);
}

void Transform::SetPosition(Vector3 world) {
  const Transform* p = parent();
  SetLocalPosition(p ? p->InverseTransformPoint(world) : world);
}

Quaternion Transform::rotation() const {
  const Transform* p = parent();
  return p ? p->rotation() * m_localRotation : m_localRotation;
}

void Transform::SetRotation(Quaternion world) {
  const Transform* p = parent();
  // Solves parent * local = world for local.
  m_localRotation = p ? p->rotation().Inverse() * world : world;
}

Vector3 Transform::lossyScale() const {
  const Transform* p = parent();
  return p ? p->lossyScale().Scale(m_localScale) : m_localScale;
}

}  // namespace engine
