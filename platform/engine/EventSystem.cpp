/*
 * Turns queued pointer input into UI callbacks on scene objects. The Inject calls just append to a
 * queue; Process later replays it in arrival order, finding the object under the pointer by
 * raycast, updating hover, then sending press, drag, click, drop or scroll events through
 * ExecuteEvents. What one entry leaves for the next lives in a PointerEventData per pointer id, so
 * a Down, its Moves and its Up must share an id to form one gesture. Objects are held there as
 * Refs, which turn null once the object is destroyed, so they are read again after handlers have
 * run.
 */
#include "platform/engine/EventSystem.h"

#include <algorithm>

#include "platform/engine/Canvas.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ExecuteEvents.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Time.h"

namespace engine {

EventSystem::EventSystem(Engine& engine) : m_engine(engine) {
  m_queue.reserve(16);
  m_processing.reserve(16);
}

void EventSystem::InjectPointerDown(int id, Vector2 p) { m_queue.push_back({InputKind::Down, id, p, {}}); }
void EventSystem::InjectPointerMove(int id, Vector2 p) { m_queue.push_back({InputKind::Move, id, p, {}}); }
void EventSystem::InjectPointerUp(int id, Vector2 p) { m_queue.push_back({InputKind::Up, id, p, {}}); }
void EventSystem::InjectScroll(int id, Vector2 p, Vector2 d) { m_queue.push_back({InputKind::Scroll, id, p, d}); }
void EventSystem::InjectPointerLeave(int id) { m_queue.push_back({InputKind::Leave, id, {}, {}}); }

void EventSystem::Process() {
  if (m_queue.empty()) return;
  // Swapping first means input injected by a handler lands in m_queue and waits for the next
  // Process call instead of growing the vector being iterated. Both buffers keep their capacity.
  m_processing.swap(m_queue);
  for (const Input& in : m_processing) {
    PointerEventData& data = Data(in.pointerId);
    // Clears just the used flag; press, hover and click state carry over from the pointer's
    // earlier events.
    data.Reset();
    switch (in.kind) {
      case InputKind::Down:
        // The input state is updated before dispatch, so a handler that reads it already sees this
        // event.
        m_engine.input().OnPointerDown(in.pointerId, in.position);
        Down(data, in.position);
        break;
      case InputKind::Move:
        m_engine.input().OnPointerMove(in.pointerId, in.position);
        Move(data, in.position);
        break;
      case InputKind::Up:
        m_engine.input().OnPointerUp(in.pointerId, in.position);
        Up(data, in.position);
        break;
      case InputKind::Scroll: Scroll(data, in.position, in.delta); break;
      case InputKind::Leave: HandleEnterExit(data, nullptr); break;
    }
  }
  m_processing.clear();
}

PointerEventData& EventSystem::Data(int id) {
  auto [it, fresh] = m_pointers.try_emplace(id);
  if (fresh) {
    it->second.pointerId = id;
    it->second.eventSystem = this;
  }
  return it->second;
}

const PointerEventData* EventSystem::pointer(int id) const {
  auto it = m_pointers.find(id);
  return it == m_pointers.end() ? nullptr : &it->second;
}

bool EventSystem::IsPointerOverObject(int id) const {
  const PointerEventData* p = pointer(id);
  // A pointer id never seen, or a hovered object since destroyed, gives false.
  return p && p->pointerEnter;
}

namespace {

// One enabled filter on the object or any ancestor is enough to reject the point; disabled filters
// have no say.
bool FiltersAccept(const SceneObject* o, Vector2 p) {
  for (const SceneObject* at = o; at; at = at->parent())
    for (size_t i = 0; i < at->componentCount(); ++i) {
      const Component* c = at->componentAt(i);
      if (!c->IsActiveAndEnabled()) continue;
      if (auto* f = dynamic_cast<const ICanvasRaycastFilter*>(c); f && !f->IsRaycastLocationValid(p)) return false;
    }
  return true;
}

// Depth-first in draw order: later siblings and children draw over earlier ones.
void Collect(SceneObject* o, Vector2 p, int& depth, std::vector<RaycastResult>& out) {
  if (!o->activeInHierarchy() || o->IsPendingDestroy()) return;
  // Numbered before the children, and whether or not the object is hit: a root gets 0, its first
  // child 1, that child's child 2, the root's second child 3. A miss here does not stop the
  // descent, so a child lying outside its parent's rectangle can still be hit.
  int mine = depth++;
  if (RectTransform* rt = o->rectTransform()) {
    bool target = false;
    for (size_t i = 0; i < o->componentCount() && !target; ++i) {
      auto* g = dynamic_cast<const Graphic*>(o->componentAt(i));
      target = g && g->IsActiveAndEnabled() && g->raycastTarget;
    }
    if (target && rt->ContainsScreenPoint(p) && FiltersAccept(o, p)) out.push_back({Ref<SceneObject>(o), p, mine});
  }
  for (SceneObject* child : o->children()) Collect(child, p, depth, out);
}

}  // namespace

void EventSystem::RaycastAll(Vector2 p, std::vector<RaycastResult>& out) const {
  out.clear();
  int depth = 0;
  m_engine.scenes().ForEachScene([&](Scene& s) {
    for (SceneObject* root : s.rootObjects()) Collect(root, p, depth, out);
  });
  // Canvases with a higher sorting order are drawn, and so hit, above lower ones; within one
  // order the hierarchy's draw order holds.
  bool sorted = false;
  // Looks for a nonzero order first, so the sort and its repeated canvas lookups are skipped when
  // hierarchy order already decides.
  for (const RaycastResult& hit : out)
    if (Canvas* c = hit.object ? hit.object->GetComponentInParent<Canvas>() : nullptr; c && c->effectiveSortingOrder() != 0) {
      sorted = true;
      break;
    }
  if (sorted) {
    auto order = [](const RaycastResult& h) {
      Canvas* c = h.object ? h.object->GetComponentInParent<Canvas>() : nullptr;
      return c ? c->effectiveSortingOrder() : 0;
    };
    // Must be stable, to keep draw order among equal sorting orders. Hits at depths 0, 1, 2 with
    // orders 0, 5, 0 sort to 0, 2, 1, and the reversal below yields 1, 2, 0, topmost first.
    std::stable_sort(out.begin(), out.end(), [&](const RaycastResult& a, const RaycastResult& b) { return order(a) < order(b); });
  }
  std::reverse(out.begin(), out.end());
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 p) const {
  std::vector<RaycastResult> out;
  RaycastAll(p, out);
  return out;
}

SceneObject* EventSystem::Target(PointerEventData& data, Vector2 position) {
  // Taken before position is overwritten: going from (10, 10) to (13, 14) gives (3, 4).
  data.delta = position - data.position;
  data.position = position;
  RaycastAll(position, m_hits);
  data.pointerCurrentRaycast = m_hits.empty() ? RaycastResult{} : m_hits.front();
  return data.pointerCurrentRaycast.object.get();
}

// Moves the hover to target, or ends it when target is null. With siblings B and C under A, going
// from B to C exits B and enters C, while A hears nothing.
void EventSystem::HandleEnterExit(PointerEventData& data, SceneObject* target) {
  auto exitAll = [&] {
    auto hovered = std::move(data.hovered);
    data.hovered.clear();
    for (auto& h : hovered) ExecuteEvents::Execute(h.get(), data, EventKind::PointerExit);
  };
  if (!target || !data.pointerEnter) {
    exitAll();
    if (!target) {
      data.pointerEnter.reset();
      return;
    }
  }
  if (data.pointerEnter == target) return;
  // The lowest common ancestor keeps its hover; everything below it on the old side exits.
  SceneObject* common = nullptr;
  for (SceneObject* a = data.pointerEnter.get(); a && !common; a = a->parent())
    if (target->IsChildOf(a)) common = a;
  for (SceneObject* o = data.pointerEnter.get(); o && o != common; o = o->parent()) {
    ExecuteEvents::Execute(o, data, EventKind::PointerExit);
    // Also drops entries whose object no longer exists.
    std::erase_if(data.hovered, [o](const Ref<SceneObject>& h) { return h.get() == o || !h; });
  }
  data.pointerEnter = Ref<SceneObject>(target);
  // The chain is gathered before any enter handler runs, so a handler that reparents objects
  // cannot alter who is entered.
  std::vector<SceneObject*> entering;
  for (SceneObject* o = target; o && o != common; o = o->parent()) entering.push_back(o);
  for (SceneObject* o : entering) {
    ExecuteEvents::Execute(o, data, EventKind::PointerEnter);
    data.hovered.emplace_back(o);
  }
}

void EventSystem::Move(PointerEventData& data, Vector2 position) {
  SceneObject* target = Target(data, position);
  HandleEnterExit(data, target);
  if (data.pressed) Drag(data);
}

void EventSystem::Drag(PointerEventData& data) {
  SceneObject* drag = data.pointerDrag.get();
  if (!drag) return;
  if (!data.dragging) {
    Vector2 moved = data.position - data.pressPosition;
    // A move of exactly the threshold starts the drag. BeginDrag and the first Drag then go out in
    // the same call.
    if (data.useDragThreshold && moved.Magnitude() < dragThreshold) return;
    ExecuteEvents::Execute(drag, data, EventKind::BeginDrag);
    data.dragging = true;
  }
  // Once dragging, the press is over for an object that is not the drag target.
  if (data.pointerPress && data.pointerPress != data.pointerDrag) {
    ExecuteEvents::Execute(data.pointerPress.get(), data, EventKind::PointerUp);
    data.eligibleForClick = false;
    data.pointerPress.reset();
    data.rawPointerPress.reset();
  }
  if (SceneObject* d = data.pointerDrag.get()) ExecuteEvents::Execute(d, data, EventKind::Drag);
}

void EventSystem::Down(PointerEventData& data, Vector2 position) {
  SceneObject* target = Target(data, position);
  HandleEnterExit(data, target);
  data.delta = {};
  data.pressed = true;
  data.eligibleForClick = true;
  data.dragging = false;
  // Restored on each press, ahead of InitializePotentialDrag, so a handler can switch the
  // threshold off for this press alone.
  data.useDragThreshold = true;
  data.pressPosition = position;
  data.pointerPressRaycast = data.pointerCurrentRaycast;

  SceneObject* press = ExecuteEvents::ExecuteHierarchy(target, data, EventKind::PointerDown);
  // An object that handles clicks but not presses still becomes the press target, which Up needs
  // to deliver its click.
  if (!press) press = ExecuteEvents::GetEventHandler(target, EventKind::PointerClick);
  float now = static_cast<float>(TimeState::ToSeconds(m_engine.clock().unscaledTimeNs));
  // Counts press to press on unscaled time, so game time scale has no effect. With a window of 0.3
  // s, presses on one object at 10.0, 10.2 and 10.9 count 1, 2, 1.
  if (press && data.lastPress == press && now - data.clickTime < multiClickSeconds)
    ++data.clickCount;
  else
    data.clickCount = 1;
  data.clickTime = now;
  data.pointerPress = Ref<SceneObject>(press);
  data.rawPointerPress = Ref<SceneObject>(target);
  data.lastPress = Ref<SceneObject>(press);
  data.pointerDrag = Ref<SceneObject>(ExecuteEvents::GetEventHandler(target, EventKind::Drag));
  if (SceneObject* d = data.pointerDrag.get()) ExecuteEvents::Execute(d, data, EventKind::InitializePotentialDrag);
}

void EventSystem::Up(PointerEventData& data, Vector2 position) {
  // A release at the last known position reuses the previous raycast.
  if (position != data.position || !data.pressed) {
    SceneObject* target = Target(data, position);
    HandleEnterExit(data, target);
    if (data.pressed) Drag(data);
  }
  SceneObject* current = data.pointerCurrentRaycast.object.get();
  if (data.pressed) {
    if (SceneObject* press = data.pointerPress.get()) {
      ExecuteEvents::Execute(press, data, EventKind::PointerUp);
      // A click needs the object now under the pointer to resolve to the same click handler that
      // was pressed; released elsewhere, the press gets PointerUp alone.
      if (data.eligibleForClick && data.pointerPress &&
          ExecuteEvents::GetEventHandler(current, EventKind::PointerClick) == data.pointerPress.get())
        ExecuteEvents::Execute(data.pointerPress.get(), data, EventKind::PointerClick);
    }
    if (data.dragging && data.pointerDrag) {
      // Drop reaches the object under the pointer before the dragged object gets EndDrag, while
      // the drag state is still set.
      ExecuteEvents::ExecuteHierarchy(current, data, EventKind::Drop);
      if (SceneObject* d = data.pointerDrag.get()) ExecuteEvents::Execute(d, data, EventKind::EndDrag);
    }
  }
  data.pressed = false;
  data.eligibleForClick = false;
  data.dragging = false;
  data.pointerPress.reset();
  data.rawPointerPress.reset();
  data.pointerDrag.reset();
  // A lifted finger hovers over nothing, so everything entered is exited.
  if (touchMode) HandleEnterExit(data, nullptr);
}

void EventSystem::Scroll(PointerEventData& data, Vector2 position, Vector2 delta) {
  SceneObject* target = Target(data, position);
  HandleEnterExit(data, target);
  data.scrollDelta = delta;
  ExecuteEvents::ExecuteHierarchy(target, data, EventKind::Scroll);
  // Cleared so that later events of this pointer do not carry an old scroll amount.
  data.scrollDelta = {};
}

}  // namespace engine
