// Automatic layout: HorizontalLayoutGroup and VerticalLayoutGroup place their active children
// in a row or column (padding, spacing, alignment, optionally sizing and expanding them),
// GridLayoutGroup in cells; ContentSizeFitter sizes its object to what its layout group (or
// Text) prefers; LayoutElement gives a child a preferred size or takes it out of layout.
// Layout runs each frame (late pass) and on demand (LayoutRebuilder::ForceRebuild), children's
// groups before their parents'. Children are placed by their top-left corner. Main thread.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/engine/ui/Graphics.h"

namespace engine {

class RectTransform;

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutElement : public Cloneable<LayoutElement> {
 public:
  bool ignoreLayout = false;
  float preferredWidth = -1;  // < 0: not set
  float preferredHeight = -1;
  std::string TypeName() const override { return "LayoutElement"; }
};

class LayoutGroup : public Component {
 public:
  Padding padding;
  float spacing = 0;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // Places the children now (their own groups first).
  void Rebuild();
  // The size this group wants: its children plus padding and spacing.
  virtual Vector2 PreferredSize() = 0;

 protected:
  LayoutGroup() = default;
  // A copy (Instantiate) takes the settings; the children buffer is the copy's own, built on
  // its first layout (the original's holds the original's children).
  LayoutGroup(const LayoutGroup& other)
      : Component(other), padding(other.padding), spacing(other.spacing), childAlignment(other.childAlignment) {}
  void LateUpdate() override { Rebuild(); }
  virtual void Place() = 0;
  // The active, laid-out children (a buffer kept across frames: layout runs every frame).
  const std::vector<RectTransform*>& Children();
  static Vector2 ChildSize(RectTransform* child);
  // Puts child's top-left corner at (x, -y) from the top-left of this object's rectangle.
  void PlaceChild(RectTransform* child, float x, float y, Vector2 size, bool setSize) const;

 private:
  std::vector<RectTransform*> m_children;
  int64_t m_builtFrame = -1;
  bool m_building = false;
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  bool childControlWidth = false;
  bool childControlHeight = false;
  bool childForceExpandWidth = false;
  bool childForceExpandHeight = false;
  Vector2 PreferredSize() override;

 protected:
  explicit HorizontalOrVerticalLayoutGroup(bool vertical) : m_vertical(vertical) {}
  HorizontalOrVerticalLayoutGroup(const HorizontalOrVerticalLayoutGroup& other)
      : LayoutGroup(other),
        childControlWidth(other.childControlWidth),
        childControlHeight(other.childControlHeight),
        childForceExpandWidth(other.childForceExpandWidth),
        childForceExpandHeight(other.childForceExpandHeight),
        m_vertical(other.m_vertical) {}
  void Place() override;

 private:
  bool m_vertical;
  std::vector<Vector2> m_sizes;
};

class HorizontalLayoutGroup : public Cloneable<HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup> {
 public:
  HorizontalLayoutGroup() : Cloneable(false) {}
  std::string TypeName() const override { return "HorizontalLayoutGroup"; }
};

class VerticalLayoutGroup : public Cloneable<VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup> {
 public:
  VerticalLayoutGroup() : Cloneable(true) {}
  std::string TypeName() const override { return "VerticalLayoutGroup"; }
};

enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };

class GridLayoutGroup : public Cloneable<GridLayoutGroup, LayoutGroup> {
 public:
  Vector2 cellSize{100, 100};
  Vector2 cellSpacing;
  GridConstraint constraint = GridConstraint::Flexible;
  int constraintCount = 2;  // 1 or more
  Vector2 PreferredSize() override;
  // Columns and rows the current children take.
  std::pair<int, int> GridShape(size_t children) const;
  std::string TypeName() const override { return "GridLayoutGroup"; }

 protected:
  void Place() override;
};

enum class FitMode { Unconstrained, MinSize, PreferredSize };

class ContentSizeFitter : public Cloneable<ContentSizeFitter> {
 public:
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  // Sizes the object now.
  void Fit();
  std::string TypeName() const override { return "ContentSizeFitter"; }

 protected:
  void LateUpdate() override { Fit(); }
};

class LayoutRebuilder {
 public:
  // Fits and lays out rect's subtree now, innermost first.
  static void ForceRebuild(RectTransform* rect);
};

}  // namespace engine
