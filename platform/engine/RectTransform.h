// RectTransform: a UI transform placed by anchors in its parent's rectangle (or the screen for a
// root), with an anchored position, size delta and pivot. Raycasts of the EventSystem use its
// world rectangle.
#pragma once

#include <array>

#include "platform/engine/Transform.h"

namespace engine {

class RectTransform : public Transform {
 public:
  Vector2 anchorMin() const { return m_anchorMin; }
  void SetAnchorMin(Vector2 v) { m_anchorMin = v; }
  Vector2 anchorMax() const { return m_anchorMax; }
  void SetAnchorMax(Vector2 v) { m_anchorMax = v; }
  Vector2 pivot() const { return m_pivot; }
  void SetPivot(Vector2 v) { m_pivot = v; }
  Vector2 anchoredPosition() const { return m_anchoredPosition; }
  void SetAnchoredPosition(Vector2 v) { m_anchoredPosition = v; }
  Vector2 sizeDelta() const { return m_sizeDelta; }
  void SetSizeDelta(Vector2 v) { m_sizeDelta = v; }
  // Sets sizeDelta so that the rectangle has this size in its parent.
  void SetSize(Vector2 size);

  // The rectangle in this transform's own space (origin at the pivot).
  Rect rect() const;
  // Bottom-left, top-left, top-right, bottom-right in world (= screen) space.
  std::array<Vector3, 4> GetWorldCorners() const;
  bool ContainsScreenPoint(Vector2 screen) const;

  // The local position follows from the anchors: the anchor reference point plus the anchored
  // position; its z is kept separately.
  Vector3 localPosition() const override;
  void SetLocalPosition(Vector3 p) override;

  std::string TypeName() const override { return "RectTransform"; }
  void CopyFrom(const Transform& other) override;

 private:
  // The parent's rectangle in the parent's space; the screen for a root.
  Rect ParentRect() const;
  Vector2 AnchorReference(const Rect& parent) const;

  Vector2 m_anchorMin{0.5f, 0.5f};
  Vector2 m_anchorMax{0.5f, 0.5f};
  Vector2 m_pivot{0.5f, 0.5f};
  Vector2 m_anchoredPosition;
  Vector2 m_sizeDelta{100, 100};
  float m_z = 0;
};

}  // namespace engine
