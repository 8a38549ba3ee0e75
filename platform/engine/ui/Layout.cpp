/*
 * Sizes and places child rectangles in rows, columns or grid cells, working from the innermost
 * objects outwards. Rebuild finishes the direct children's groups and fitters, then fits its own
 * rectangle, and only then calls Place, which passes each child's top-left position to PlaceChild.
 * Place and PreferredSize both start from Children, which refills one buffer per group, so its
 * result holds only until the next call on that group. Fitters resize a rectangle to the group's
 * PreferredSize, and Place reads that rectangle, so fitting has to come before placing.
 */
#include "platform/engine/ui/Layout.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"

namespace engine {

namespace {

// Relies on the anchor values running row by row, three to a row. Value 5 gives column 2 and
// factor 1 here, and row 1 and factor 0.5 in AlignFactorY.
float AlignFactorX(TextAnchor a) {
  int col = static_cast<int>(a) % 3;
  return col * 0.5f;
}
float AlignFactorY(TextAnchor a) {
  int row = static_cast<int>(a) / 3;
  return row * 0.5f;
}

// A child's preferred size: a LayoutElement's, a nested group's, a Text's, else its rectangle.
Vector2 Preferred(RectTransform* child) {
  SceneObject* o = child->sceneObject();
  Vector2 size = child->rect().size();
  if (auto* group = o->GetComponent<LayoutGroup>()) size = group->PreferredSize();
  else if (auto* text = o->GetComponent<Text>()) size = {text->preferredWidth(), text->preferredHeight()};
  // Checked last and per axis, so it overrides whatever was measured; a width of 0 counts as set,
  // while a negative one keeps the measured width.
  if (auto* e = o->GetComponent<LayoutElement>()) {
    if (e->preferredWidth >= 0) size.x = e->preferredWidth;
    if (e->preferredHeight >= 0) size.y = e->preferredHeight;
  }
  return size;
}

}  // namespace

const std::vector<RectTransform*>& LayoutGroup::Children() {
  std::vector<RectTransform*>& out = m_children;
  out.clear();
  for (SceneObject* c : sceneObject()->children()) {
    if (!c->activeSelf() || c->IsPendingDestroy()) continue;
    RectTransform* rt = c->rectTransform();
    if (rt == nullptr) continue;
    if (auto* e = c->GetComponent<LayoutElement>(); e && e->ignoreLayout) continue;
    out.push_back(rt);
  }
  return out;
}

Vector2 LayoutGroup::ChildSize(RectTransform* child) { return Preferred(child); }

void LayoutGroup::PlaceChild(RectTransform* child, float x, float y, Vector2 size, bool setSize) const {
  RectTransform* own = sceneObject()->rectTransform();
  if (own == nullptr) return;
  Rect r = own->rect();
  // Anchored at this rectangle's top-left corner, so the parent's size does not move it.
  child->SetAnchorMin({0, 1});
  child->SetAnchorMax({0, 1});
  if (setSize) child->SetSizeDelta(size);
  // Read after the anchors and size are set, because the pivot offset needs the size the child
  // ends up with, also when setSize is false.
  Vector2 s = child->rect().size();
  Vector2 pivot = child->pivot();
  (void)r;
  // The anchored position is that of the pivot and y grows upwards, hence the flip. With x 10, y
  // 20, a 100 by 40 child and a centred pivot this gives (60, -40).
  child->SetAnchoredPosition({x + pivot.x * s.x, -y - (1 - pivot.y) * s.y});
}

void LayoutGroup::Rebuild() {
  // The flag stops a Rebuild that is reached again while this one is still running.
  if (m_building || sceneObject() == nullptr || sceneObject()->rectTransform() == nullptr) return;
  m_building = true;
  // Inner groups and fitters first: this group sizes and places by their results.
  for (SceneObject* child : sceneObject()->children()) {
    if (!child->activeSelf() || child->IsPendingDestroy() || child->rectTransform() == nullptr) continue;
    if (auto* g = child->GetComponent<LayoutGroup>()) g->Rebuild();
    if (auto* f = child->GetComponent<ContentSizeFitter>()) f->Fit();
  }
  if (auto* f = sceneObject()->GetComponent<ContentSizeFitter>()) f->Fit();
  Place();
  m_builtFrame = sceneObject()->engine().clock().frameCount;
  m_building = false;
}

// ---- rows and columns ---------------------------------------------------------------------

Vector2 HorizontalOrVerticalLayoutGroup::PreferredSize() {
  const auto& children = Children();
  float along = 0, across = 0;
  for (RectTransform* c : children) {
    Vector2 s = ChildSize(c);
    along += m_vertical ? s.y : s.x;
    across = std::max(across, m_vertical ? s.x : s.y);
  }
  // n children have n - 1 gaps. Three rows of 20, 30 and 40 with spacing 5 and 10 of padding above
  // and below want 90 + 10 + 20 = 120.
  if (children.size() > 1) along += spacing * static_cast<float>(children.size() - 1);
  return m_vertical ? Vector2{across + padding.left + padding.right, along + padding.top + padding.bottom}
                    : Vector2{along + padding.left + padding.right, across + padding.top + padding.bottom};
}

void HorizontalOrVerticalLayoutGroup::Place() {
  const auto& children = Children();
  RectTransform* own = sceneObject()->rectTransform();
  Rect r = own->rect();
  float innerW = r.width - padding.left - padding.right;
  float innerH = r.height - padding.top - padding.bottom;
  bool controlAlong = m_vertical ? childControlHeight : childControlWidth;
  bool controlAcross = m_vertical ? childControlWidth : childControlHeight;
  bool expandAlong = m_vertical ? childForceExpandHeight : childForceExpandWidth;
  bool expandAcross = m_vertical ? childForceExpandWidth : childForceExpandHeight;
  float innerAlong = m_vertical ? innerH : innerW;
  float innerAcross = m_vertical ? innerW : innerH;

  std::vector<Vector2>& sizes = m_sizes;
  sizes.clear();
  float total = 0;
  for (RectTransform* c : children) {
    Vector2 s = controlAlong || controlAcross ? ChildSize(c) : c->rect().size();
    if (!controlAlong) (m_vertical ? s.y : s.x) = (m_vertical ? c->rect().height : c->rect().width);
    if (!controlAcross) (m_vertical ? s.x : s.y) = (m_vertical ? c->rect().width : c->rect().height);
    sizes.push_back(s);
    total += m_vertical ? s.y : s.x;
  }
  if (children.size() > 1) total += spacing * static_cast<float>(children.size() - 1);
  float spare = innerAlong - total;
  // Only controlled sizes can absorb the spare room. With 300 available and 240 used by three
  // children, each grows by 20, and nothing is left for the alignment to shift.
  if (expandAlong && controlAlong && spare > 0 && !children.empty()) {
    float extra = spare / static_cast<float>(children.size());
    for (Vector2& s : sizes) (m_vertical ? s.y : s.x) += extra;
    spare = 0;
  }
  float alignAlong = m_vertical ? AlignFactorY(childAlignment) : AlignFactorX(childAlignment);
  float alignAcross = m_vertical ? AlignFactorX(childAlignment) : AlignFactorY(childAlignment);
  // Children that overflow make spare negative; the clamp then starts them at the leading padding
  // and lets them run past the far end.
  float pos = std::max(0.f, spare) * alignAlong;
  for (size_t i = 0; i < children.size(); ++i) {
    Vector2 s = sizes[i];
    float& across = m_vertical ? s.x : s.y;
    if (expandAcross && controlAcross) across = innerAcross;
    // Not clamped, so an oversized child follows the alignment: 140 in 100, centred, starts at
    // -20.
    float acrossPos = (innerAcross - across) * alignAcross;
    float x = m_vertical ? padding.left + acrossPos : padding.left + pos;
    float y = m_vertical ? padding.top + pos : padding.top + acrossPos;
    PlaceChild(children[i], x, y, s, controlAlong || controlAcross);
    pos += (m_vertical ? s.y : s.x) + spacing;
  }
}

// ---- grid ---------------------------------------------------------------------------------

std::pair<int, int> GridLayoutGroup::GridShape(size_t n) const {
  int count = std::max(1, constraintCount);
  int items = static_cast<int>(std::min<size_t>(n, 1'000'000));
  if (items == 0) return {0, 0};
  int cols;
  if (constraint == GridConstraint::FixedColumnCount) {
    cols = count;
  } else if (constraint == GridConstraint::FixedRowCount) {
    cols = (items + count - 1) / count;
  } else {
    RectTransform* own = sceneObject()->rectTransform();
    float inner = own ? own->rect().width - padding.left - padding.right : cellSize.x;
    float stride = cellSize.x + cellSpacing.x;
    // n columns need n cells and n - 1 gaps, so one gap is added to the width before dividing: 320
    // wide with cells of 100 and gaps of 10 gives 330 / 110 = 3.
    cols = stride > 0 ? static_cast<int>(std::floor((inner + cellSpacing.x) / stride)) : 1;
    cols = std::max(1, cols);
  }
  // Caps the columns at the items, so Place aligns a short single row by its real width. cols is
  // at least 1 here, which the division below relies on.
  cols = std::min(cols, items);
  int rows = (items + cols - 1) / cols;
  return {cols, rows};
}

Vector2 GridLayoutGroup::PreferredSize() {
  auto [cols, rows] = GridShape(Children().size());
  auto span = [](int n, float cell, float gap) { return n > 0 ? n * cell + (n - 1) * gap : 0.f; };
  return {span(cols, cellSize.x, cellSpacing.x) + padding.left + padding.right,
          span(rows, cellSize.y, cellSpacing.y) + padding.top + padding.bottom};
}

void GridLayoutGroup::Place() {
  const auto& children = Children();
  auto [cols, rows] = GridShape(children.size());
  if (cols == 0) return;
  Rect r = sceneObject()->rectTransform()->rect();
  float usedW = cols * cellSize.x + (cols - 1) * cellSpacing.x;
  float usedH = rows * cellSize.y + (rows - 1) * cellSpacing.y;
  // Aligns the block of cells as a whole: 350 wide without padding, 320 used and centred starts at
  // 15. A partly filled last row stays at the block's left.
  float startX = padding.left + std::max(0.f, r.width - padding.left - padding.right - usedW) * AlignFactorX(childAlignment);
  float startY = padding.top + std::max(0.f, r.height - padding.top - padding.bottom - usedH) * AlignFactorY(childAlignment);
  for (size_t i = 0; i < children.size(); ++i) {
    int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
    PlaceChild(children[i], startX + col * (cellSize.x + cellSpacing.x), startY + row * (cellSize.y + cellSpacing.y),
               cellSize, true);
  }
}

// ---- fitting ------------------------------------------------------------------------------

void ContentSizeFitter::Fit() {
  SceneObject* o = sceneObject();
  RectTransform* rt = o ? o->rectTransform() : nullptr;
  if (rt == nullptr || (horizontalFit == FitMode::Unconstrained && verticalFit == FitMode::Unconstrained)) return;
  Vector2 want;
  if (auto* g = o->GetComponent<LayoutGroup>()) want = g->PreferredSize();
  else if (auto* t = o->GetComponent<Text>()) want = {t->preferredWidth(), t->preferredHeight()};
  else return;
  Vector2 size = rt->rect().size();
  // The minimum size of these layouts is their preferred size: no child shrinks.
  if (horizontalFit != FitMode::Unconstrained) size.x = want.x;
  if (verticalFit != FitMode::Unconstrained) size.y = want.y;
  rt->SetSize(size);
}

// Visits children before their parent, inactive ones too, and passes through objects that have no
// group, where Rebuild would stop. A group's Rebuild runs the fitter on its own object, so Fit is
// called directly only where there is no group.
void LayoutRebuilder::ForceRebuild(RectTransform* rect) {
  if (rect == nullptr || rect->sceneObject() == nullptr) return;
  SceneObject* o = rect->sceneObject();
  for (SceneObject* c : o->children())
    if (c->rectTransform()) ForceRebuild(c->rectTransform());
  if (auto* g = o->GetComponent<LayoutGroup>()) g->Rebuild();
  else if (auto* f = o->GetComponent<ContentSizeFitter>()) f->Fit();
}

}  // namespace engine
