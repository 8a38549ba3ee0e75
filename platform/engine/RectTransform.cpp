/*
 * Works out a UI rectangle from its anchors, pivot and size delta on each call, with nothing
 * cached here. ParentRect is the base for size and position alike, and it calls rect() on a
 * RectTransform parent, so a query climbs the chain until it meets a parent of another kind or
 * none.
 */
#include "platform/engine/RectTransform.h"

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace engine {

Rect RectTransform::ParentRect() const {
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
  // A root is laid out in the screen, whose origin is its bottom-left corner.
  Vector2 screen = sceneObject() ? sceneObject()->engine().screenSize() : Vector2{};
  if (!sceneObject() || sceneObject()->parent()) {
    // Under a plain Transform: that transform's origin is the rectangle's centre.
    return {-screen.x / 2, -screen.y / 2, screen.x, screen.y};
  }
  return {0, 0, screen.x, screen.y};
}

// The point that m_anchoredPosition is measured from: the pivot's place between the two anchors.
// In an 800x600 parent at 0,0, anchors 0 and 1 with pivot 0.5 give 400,300.
Vector2 RectTransform::AnchorReference(const Rect& parent) const {
  Vector2 lo = parent.min() + parent.size().Scale(m_anchorMin);
  Vector2 hi = parent.min() + parent.size().Scale(m_anchorMax);
  return lo + (hi - lo).Scale(m_pivot);
}

Rect RectTransform::rect() const {
  Rect parent = ParentRect();
  // Anchors 0 and 1 in an 800x600 parent with sizeDelta -20,-20 give 780x580; equal anchors cancel
  // the parent's share and leave sizeDelta as the size.
  Vector2 size = parent.size().Scale(m_anchorMax - m_anchorMin) + m_sizeDelta;
  Vector2 min = Vector2{-m_pivot.x * size.x, -m_pivot.y * size.y};
  return {min.x, min.y, size.x, size.y};
}

void RectTransform::SetSize(Vector2 size) {
  Rect parent = ParentRect();
  m_sizeDelta = size - parent.size().Scale(m_anchorMax - m_anchorMin);
}

Vector3 RectTransform::localPosition() const {
  Vector2 p = AnchorReference(ParentRect()) + m_anchoredPosition;
  return {p.x, p.y, m_z};
}

// Inverse of localPosition() for the present parent rectangle, anchors and pivot; changing those
// afterwards moves the transform.
void RectTransform::SetLocalPosition(Vector3 p) {
  m_anchoredPosition = p.xy() - AnchorReference(ParentRect());
  m_z = p.z;
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  Rect r = rect();
  return {TransformPoint({r.x, r.y, 0}), TransformPoint({r.x, r.y + r.height, 0}),
          TransformPoint({r.x + r.width, r.y + r.height, 0}), TransformPoint({r.x + r.width, r.y, 0})};
}

bool RectTransform::ContainsScreenPoint(Vector2 screen) const {
  Vector3 local = InverseTransformPoint({screen.x, screen.y, 0});
  return rect().Contains(local.xy());
}

void RectTransform::CopyFrom(const Transform& other) {
  Transform::CopyFrom(other);
  if (auto* r = dynamic_cast<const RectTransform*>(&other)) {
    m_anchorMin = r->m_anchorMin;
    m_anchorMax = r->m_anchorMax;
    m_pivot = r->m_pivot;
    m_anchoredPosition = r->m_anchoredPosition;
    m_sizeDelta = r->m_sizeDelta;
    m_z = r->m_z;
  }
}

}  // namespace engine
