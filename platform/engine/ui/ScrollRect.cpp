/*
 * Scrolls a content rectangle under a viewport, and builds on it a list that shows many items with
 * a few reused rows. Drags and the wheel end in MoveContent or, for elastic drags, in SetPosition;
 * both set the content's anchored position and fire onValueChanged when it changed. Drags also
 * leave a velocity, which LateUpdate turns into a glide or a spring back once the drag has ended.
 * RecycleList sizes the content to the full list height, and its Layout reads the scroll offset to
 * decide which indices the pooled rows show.
 */
#include "platform/engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"

namespace engine {

void ScrollRect::RemapReferences(const CloneMap& map) { map.Remap(m_content); }

namespace {
Vector2 ClampParts(Vector2 v, Vector2 lo, Vector2 hi) { return {std::clamp(v.x, lo.x, hi.x), std::clamp(v.y, lo.y, hi.y)}; }
float FrameSeconds(const Component& c) {
  return static_cast<float>(TimeState::ToSeconds(c.sceneObject()->engine().clock().deltaNs));
}

// How far content pulled `over` past a bound is shown: less and less of each further unit, never
// more than the viewport's size.
float Rubber(float over, float viewSize) {
  // For a 200 unit view, 100 units of pull give 100 * 0.55 / 200 = 0.275 and show (1 - 1 / 1.275)
  // * 200, about 43 units.
  if (over == 0 || viewSize <= 0) return 0;
  float pulled = (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize;
  return over < 0 ? -pulled : pulled;
}

// A critically damped spring towards target, settling in about smoothTime; velocity carries
// over between calls. The same steps give the same path, so fixed-step runs reproduce.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  // smoothTime must be above zero, which ElasticLateUpdate ensures.
  float omega = 2 / smoothTime;
  float x = omega * dt;
  // Approximates exp(-x). From 10 towards 0, starting at rest with smoothTime 0.1 and dt 0.02, x
  // is 0.4, decay about 0.67 and the result about 9.38.
  float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  if ((target - current > 0) == (out > target)) {  // passed the goal: stop on it
    out = target;
    velocity = 0;
  }
  return out;
}
}  // namespace

// ---- ScrollRect ---------------------------------------------------------------------------

float ScrollRect::Scale() const {
  RectTransform* view = sceneObject()->rectTransform();
  float s = view ? view->lossyScale().x : 1.f;
  // OnDrag divides by this, so a zero, negative or non-finite scale falls back to 1.
  return s > 0 && std::isfinite(s) ? s : 1.f;
}

Rect ScrollRect::ContentInView() const {
  RectTransform* view = sceneObject()->rectTransform();
  RectTransform* content = m_content.get();
  if (view == nullptr || content == nullptr) return {};
  auto corners = content->GetWorldCorners();
  Vector3 lo = view->InverseTransformPoint(corners[0]);
  Vector3 hi = view->InverseTransformPoint(corners[2]);
  // Minimum and absolute values keep the rectangle valid when a negative scale swaps the two
  // corners.
  return {std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y)};
}

Vector2 ScrollRect::scrollRange() const {
  RectTransform* view = sceneObject()->rectTransform();
  if (view == nullptr || !m_content) return {};
  Rect v = view->rect(), c = ContentInView();
  return {std::max(0.f, c.width - v.width), std::max(0.f, c.height - v.height)};
}

Vector2 ScrollRect::offset() const {
  RectTransform* view = sceneObject()->rectTransform();
  if (view == nullptr || !m_content) return {};
  Rect v = view->rect(), c = ContentInView();
  // With the view's top at 0 and the content's top at 50, the list is scrolled down by 50. Content
  // pulled below the view's top gives a negative value.
  return {v.x - c.x, (c.y + c.height) - (v.y + v.height)};
}

Vector2 ScrollRect::normalizedPosition() const {
  Vector2 range = scrollRange(), o = offset();
  // Vertically 1 is the top and 0 the bottom: offset 50 in a range of 300 gives about 0.83.
  // Without a range the answer is the top-left, (0, 1).
  return {range.x > 0 ? std::clamp(o.x / range.x, 0.f, 1.f) : 0.f, range.y > 0 ? std::clamp(1 - o.y / range.y, 0.f, 1.f) : 1.f};
}

bool ScrollRect::SetNormalizedPosition(Vector2 p) {
  RectTransform* content = m_content.get();
  if (std::isnan(p.x) || std::isnan(p.y)) return false;
  if (content == nullptr) return true;
  p = ClampParts(p, {0, 0}, {1, 1});
  Vector2 range = scrollRange(), o = offset();
  Vector2 target{p.x * range.x, (1 - p.y) * range.y};
  Vector2 a = content->anchoredPosition();
  // Moving the content right lowers the x offset while moving it up raises the y offset, hence the
  // opposite signs.
  if (horizontal) a.x += o.x - target.x;
  if (vertical) a.y += target.y - o.y;
  Vector2 before = normalizedPosition();
  content->SetAnchoredPosition(a);
  if (!(normalizedPosition() == before)) onValueChanged.Invoke(*this, normalizedPosition());
  return true;
}

void ScrollRect::SetVelocity(Vector2 v) {
  if (std::isfinite(v.x) && std::isfinite(v.y)) m_velocity = v;
}

Vector2 ScrollRect::Correction() const {
  if (!m_content) return {};
  Vector2 range = scrollRange(), o = offset();
  Vector2 c = ClampParts(o, {0, 0}, range);
  // The anchored move that brings the content back in bounds: an offset of -30 on x yields -30, a
  // move left; -20 on y yields 20, a move up. Content smaller than the view has a range of 0 and
  // is held at the top-left.
  return {o.x - c.x, -(o.y - c.y)};
}

// Correction measures where the content is now, so anchored must be the position it already has;
// MoveContent therefore sets the position before clamping it. Elastic movement is clamped here
// too.
Vector2 ScrollRect::Clamp(Vector2 anchored) const {
  if (movementType == MovementType::Unrestricted || !m_content) return anchored;
  return anchored + Correction();
}

void ScrollRect::SetPosition(Vector2 anchored) {
  RectTransform* content = m_content.get();
  if (content == nullptr) return;
  Vector2 before = content->anchoredPosition();
  content->SetAnchoredPosition(anchored);
  if (!(content->anchoredPosition() == before)) onValueChanged.Invoke(*this, normalizedPosition());
}

void ScrollRect::MoveContent(Vector2 delta) {
  RectTransform* content = m_content.get();
  if (content == nullptr || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
  if (!horizontal) delta.x = 0;
  if (!vertical) delta.y = 0;
  Vector2 before = content->anchoredPosition();
  content->SetAnchoredPosition(before + delta);
  content->SetAnchoredPosition(Clamp(content->anchoredPosition()));
  Vector2 after = content->anchoredPosition();
  // Stopped by a bound: no more glide along that axis.
  if (after.x - before.x != delta.x) m_velocity.x = 0;
  if (after.y - before.y != delta.y) m_velocity.y = 0;
  if (!(after == before)) onValueChanged.Invoke(*this, normalizedPosition());
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData&) { m_velocity = {}; }
void ScrollRect::OnBeginDrag(PointerEventData&) {
  m_dragging = true;
  m_velocity = {};
  // ElasticDrag works from this start plus the raw travel, so the rubber-banding of one event is
  // not applied again to the next.
  m_dragStart = m_content ? m_content->anchoredPosition() : Vector2{};
  m_dragTravel = {};
}

void ScrollRect::OnDrag(PointerEventData& data) {
  if (!m_dragging) return;
  Vector2 delta = data.delta * (1 / Scale());
  if (movementType == MovementType::Elastic) {
    ElasticDrag(delta);
    return;
  }
  MoveContent(delta);
  float dt = FrameSeconds(*this);
  if (dt > 0) {
    Vector2 now{horizontal ? delta.x / dt : 0, vertical ? delta.y / dt : 0};
    // Averaging smooths uneven events: 10 units in 0.02 s is 500 per second, so from rest the
    // velocity becomes 250, then 375 after a second such event.
    m_velocity = m_velocity * 0.5f + now * 0.5f;
  }
  m_lastDragFrame = sceneObject()->engine().clock().frameCount;
}

void ScrollRect::OnEndDrag(PointerEventData&) { m_dragging = false; }

void ScrollRect::OnScroll(PointerEventData& data) {
  // Goes through MoveContent, so the wheel stops at the bounds even with elastic movement.
  MoveContent({-data.scrollDelta.x * scrollSensitivity, -data.scrollDelta.y * scrollSensitivity});
}

void ScrollRect::LateUpdate() {
  int64_t frame = sceneObject()->engine().clock().frameCount;
  if (m_dragging) {
    if (frame != m_lastDragFrame) m_velocity = {};  // held still
    return;
  }
  if (movementType == MovementType::Elastic) {
    ElasticLateUpdate(FrameSeconds(*this));
    return;
  }
  if (!inertia) {
    m_velocity = {};
    return;
  }
  if (m_velocity.x == 0 && m_velocity.y == 0) return;
  float dt = FrameSeconds(*this);
  MoveContent(m_velocity * dt);
  // The rate is the share of speed left after one second. Raising it to dt makes the loss
  // independent of the frame rate: at 0.25, two frames of 0.5 s keep half each, together 0.25.
  float keep = std::pow(std::clamp(decelerationRate, 0.f, 1.f), dt);
  m_velocity = m_velocity * keep;
  if (m_velocity.Magnitude() < 1) m_velocity = {};
}

void ScrollRect::ElasticDrag(Vector2 delta) {
  RectTransform* content = m_content.get();
  RectTransform* view = sceneObject()->rectTransform();
  if (content == nullptr || view == nullptr || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return;
  if (!horizontal) delta.x = 0;
  if (!vertical) delta.y = 0;
  m_dragTravel = m_dragTravel + delta;
  Vector2 before = content->anchoredPosition();
  // Where the finger would put the content, then the part past the bounds rubber-banded.
  Vector2 wanted = m_dragStart + m_dragTravel;
  // Correction can only measure the current position, so the content is moved there and back;
  // restoring it lets SetPosition compare with the real old position and fire once.
  content->SetAnchoredPosition(wanted);
  Vector2 back = Correction();
  content->SetAnchoredPosition(before);
  Rect v = view->rect();
  // wanted + back is the bound itself, and -back is how far the finger is past it.
  Vector2 shown{wanted.x + back.x + Rubber(-back.x, v.width), wanted.y + back.y + Rubber(-back.y, v.height)};
  SetPosition(shown);
  float dt = FrameSeconds(*this);
  if (dt > 0) {
    // From what the content did, not the finger: a release past the bound springs back.
    Vector2 moved = content->anchoredPosition() - before;
    m_velocity = m_velocity * 0.5f + moved * (0.5f / dt);
  }
  m_lastDragFrame = sceneObject()->engine().clock().frameCount;
}

void ScrollRect::ElasticLateUpdate(float dt) {
  RectTransform* content = m_content.get();
  if (content == nullptr || !(dt > 0)) return;
  float smooth = std::isfinite(elasticity) ? std::max(elasticity, 0.001f) : 0.1f;
  float keep = std::pow(std::clamp(decelerationRate, 0.f, 1.f), dt);
  Vector2 pos = content->anchoredPosition();
  Vector2 back = Correction();
  // Each axis is in one of three states: springing back when out of bounds, gliding, or at rest.
  // The spring starts with the glide's velocity, so the handover has no jolt.
  auto axis = [&](bool enabled, float& p, float& vel, float correction) {
    if (!enabled) {
      vel = 0;
      return;
    }
    // Within a hundredth of a unit is at the bound: the bound comes from world corners, so
    // landing on it exactly is not guaranteed, and chasing float noise would move it forever.
    if (std::fabs(correction) >= 0.01f) {
      float goal = p + correction;
      p = SmoothDamp(p, goal, vel, smooth, dt);
      if (std::fabs(goal - p) < 0.01f) {
        p = goal;
        vel = 0;
      }
    } else if (inertia && vel != 0) {
      p += vel * dt;  // may run past the bound: the spring takes over next frame
      vel *= keep;
      if (std::fabs(vel) < 1) vel = 0;
    } else {
      vel = 0;
    }
  };
  axis(horizontal, pos.x, m_velocity.x, back.x);
  axis(vertical, pos.y, m_velocity.y, back.y);
  SetPosition(pos);
}

// ---- RecycleList --------------------------------------------------------------------------

ScrollRect* RecycleList::scroll() const { return sceneObject() ? sceneObject()->GetComponent<ScrollRect>() : nullptr; }

bool RecycleList::SetTemplate(SceneObject* item) {
  ScrollRect* s = scroll();
  if (item == nullptr || item == sceneObject() || (s && s->content() && item == s->content()->sceneObject())) return false;
  if (item->rectTransform() == nullptr) return false;
  m_template = Ref<SceneObject>(item);
  item->SetActive(false);
  for (Row& r : m_pool)
    if (SceneObject* o = r.object.get()) o->engine().Destroy(o);
  m_pool.clear();
  Layout(true);
  return true;
}

bool RecycleList::SetItemSize(float height, float gap) {
  // A positive height and a gap of at least zero keep the stride above zero; firstVisibleIndex and
  // Layout divide by it.
  if (!std::isfinite(height) || !std::isfinite(gap) || height <= 0 || gap < 0 || height > 1e6f || gap > 1e6f) return false;
  m_height = height;
  m_spacing = gap;
  SetItemCount(m_count);
  return true;
}

bool RecycleList::SetItemCount(int count) {
  if (count < 0 || count > kMaxItems) return false;
  m_count = count;
  ScrollRect* s = scroll();
  RectTransform* content = s ? s->content() : nullptr;
  if (content != nullptr) {
    double stride = static_cast<double>(m_height) + m_spacing;
    // The last item has no gap after it: 10 items of 40 with gap 5 make 45 * 10 - 5 = 445.
    double total = count > 0 ? stride * count - m_spacing : 0;
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0.5f, 1});
    content->SetSizeDelta({0, static_cast<float>(total)});
    content->SetAnchoredPosition(s->content()->anchoredPosition());
    s->MoveContent({});  // back within the bounds if the list shrank
  }
  Layout(true);
  return true;
}

int RecycleList::firstVisibleIndex() const {
  ScrollRect* s = scroll();
  if (s == nullptr || m_count == 0) return -1;
  double stride = static_cast<double>(m_height) + m_spacing;
  // Offset 100 with a stride of 45 gives index 2. A pull past the top counts as 0, and a row stays
  // first until its gap has scrolled away too.
  int first = static_cast<int>(std::floor(std::max(0.f, s->offset().y) / stride));
  return std::clamp(first, 0, m_count - 1);
}

bool RecycleList::ScrollToIndex(int index) {
  ScrollRect* s = scroll();
  if (s == nullptr || index < 0 || index >= std::max(m_count, 1)) return false;
  double stride = static_cast<double>(m_height) + m_spacing;
  float target = static_cast<float>(stride * index);
  s->StopMovement();
  bool was = s->vertical;
  // Switched on because MoveContent drops the delta of a disabled axis. Its clamp may stop the
  // move early, so the last items need not reach the top of the view.
  s->vertical = true;
  s->MoveContent({0, target - s->offset().y});
  s->vertical = was;
  Layout(false);
  return true;
}

void RecycleList::Refresh() { Layout(true); }

void RecycleList::ObjectsMadeAtRunTime(std::vector<const SceneObject*>& out) const {
  for (const Row& r : m_pool)
    if (SceneObject* o = r.object.get()) out.push_back(o);
}

SceneObject* RecycleList::itemAt(int index) const {
  for (const Row& r : m_pool)
    if (r.index == index) return r.object.get();
  return nullptr;
}

void RecycleList::Layout(bool force) {
  ScrollRect* s = scroll();
  RectTransform* view = sceneObject() ? sceneObject()->rectTransform() : nullptr;
  SceneObject* tmpl = m_template.get();
  RectTransform* content = s ? s->content() : nullptr;
  if (s == nullptr || view == nullptr || tmpl == nullptr || content == nullptr) return;
  double stride = static_cast<double>(m_height) + m_spacing;
  int inView = static_cast<int>(std::ceil(view->rect().height / stride));
  // Two more rows than fill the view, since scrolling can cut rows at both ends: 200 high with a
  // stride of 45 gives 5 + 2 = 7, or fewer for a shorter list.
  int poolWanted = std::min(m_count, std::max(inView, 0) + 2);
  int first = m_count > 0 ? firstVisibleIndex() : 0;
  int last = std::min(m_count, first + poolWanted);  // exclusive
  // Drops rows whose object is gone before counting, so the last pass can use each row's object
  // without a null check.
  std::erase_if(m_pool, [](const Row& r) { return !r.object; });
  // A shorter list gives its spare rows back: the pool never outgrows the view.
  while (static_cast<int>(m_pool.size()) > poolWanted) {
    if (SceneObject* o = m_pool.back().object.get()) o->engine().Destroy(o);
    m_pool.pop_back();
  }
  while (static_cast<int>(m_pool.size()) < poolWanted) {
    SceneObject* copy = tmpl->engine().Instantiate(*tmpl, content->sceneObject());
    m_pool.push_back({Ref<SceneObject>(copy), -1});
  }
  // Rows whose index left the window are free for the indices that entered it.
  std::vector<bool>& shown = m_shown;
  shown.assign(static_cast<size_t>(std::max(0, last - first)), false);
  for (Row& r : m_pool) {
    // A row whose index is still in the window keeps it and need not be filled again; a second row
    // with the same index is freed. When the window moves from 2..8 to 3..9, only the row of index
    // 2 is reused, for 9.
    if (r.index >= first && r.index < last && !shown[static_cast<size_t>(r.index - first)]) shown[static_cast<size_t>(r.index - first)] = true;
    else r.index = -2;  // to reassign
  }
  size_t next = 0;
  for (Row& r : m_pool) {
    SceneObject* o = r.object.get();
    bool fresh = false;
    if (r.index == -2) {
      while (next < shown.size() && shown[next]) ++next;
      if (next < shown.size()) {
        r.index = first + static_cast<int>(next);
        shown[next] = true;
        fresh = true;
      } else {
        // Near the end of the list the window is shorter than the pool, and the rows left over are
        // hidden.
        r.index = -1;
      }
    }
    o->SetActive(r.index >= 0);
    if (r.index < 0) continue;
    if (RectTransform* rt = o->rectTransform()) {
      rt->SetAnchorMin({0, 1});
      rt->SetAnchorMax({1, 1});
      rt->SetPivot({0.5f, 1});
      rt->SetSizeDelta({0, m_height});
      rt->SetAnchoredPosition({0, static_cast<float>(-stride * r.index)});
    }
    // Runs once the row is active and placed. The loop is still walking m_pool, so the callback
    // must not change the item count, size or template.
    if ((fresh || force) && onItemShown) onItemShown(o, r.index);
  }
}

}  // namespace engine
