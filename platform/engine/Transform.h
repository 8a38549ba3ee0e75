// Transform: position, rotation and scale of a scene object relative to its parent, and the
// conversions to and from world space. Every SceneObject has exactly one (or a RectTransform).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

class Transform : public Component {
 public:
  Transform() = default;

  Transform* parent() const;

  virtual Vector3 localPosition() const { return m_localPosition; }
  virtual void SetLocalPosition(Vector3 p) { m_localPosition = p; }
  Quaternion localRotation() const { return m_localRotation; }
  void SetLocalRotation(Quaternion q) { m_localRotation = q; }
  Vector3 localEulerAngles() const { return m_localRotation.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { m_localRotation = Quaternion::Euler(e); }
  Vector3 localScale() const { return m_localScale; }
  void SetLocalScale(Vector3 s) { m_localScale = s; }

  Vector3 position() const { return TransformPoint({}); }
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  // Product of the scales up the hierarchy; exact without rotation, an approximation with it.
  Vector3 lossyScale() const;

  // Local point of this transform -> world, and back.
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  void Translate(Vector3 delta) { SetLocalPosition(localPosition() + delta); }
  void Rotate(Vector3 eulerDegrees) { m_localRotation = m_localRotation * Quaternion::Euler(eulerDegrees); }

  std::string TypeName() const override { return "Transform"; }

  // The local pose (and, for RectTransforms, the layout) of another transform.
  virtual void CopyFrom(const Transform& other) {
    m_localPosition = other.m_localPosition;
    m_localRotation = other.m_localRotation;
    m_localScale = other.m_localScale;
  }

 private:
  Vector3 m_localPosition;
  Quaternion m_localRotation;
  Vector3 m_localScale{1, 1, 1};
};

}  // namespace engine
