/*
 * Delivers one UI event at a time by matching its kind to a handler interface, which a
 * dynamic_cast finds on each component. GetEventHandler climbs from an object to its parents and
 * uses CanHandle to pick a receiver, and Execute then runs the handlers on that one object;
 * ExecuteHierarchy joins the two steps. CanHandle and Execute share the same object checks and the
 * same Takes test, so choosing and delivering follow one rule. Nothing is stored between calls.
 */
#include "platform/engine/ExecuteEvents.h"

#include <exception>

#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace engine {

std::string_view EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::PointerEnter: return "PointerEnter";
    case EventKind::PointerExit: return "PointerExit";
    case EventKind::PointerDown: return "PointerDown";
    case EventKind::PointerUp: return "PointerUp";
    case EventKind::PointerClick: return "PointerClick";
    case EventKind::InitializePotentialDrag: return "InitializePotentialDrag";
    case EventKind::BeginDrag: return "BeginDrag";
    case EventKind::Drag: return "Drag";
    case EventKind::EndDrag: return "EndDrag";
    case EventKind::Drop: return "Drop";
    case EventKind::Scroll: return "Scroll";
    case EventKind::Cancel: return "Cancel";
  }
  // Reached only by a value outside the cases above, such as an integer cast to the enum.
  return "?";
}

namespace {

// The handler interface of c for kind, as its common base, or null when c has none.
const IEventSystemHandler* HandlerFor(const Component* c, EventKind kind) {
  // These are cross-casts: the interface need not be a base of Component, only of the object's
  // real class. A new kind needs a case here, in Call and in EventKindName; without one here it
  // finds no handler.
  switch (kind) {
    case EventKind::PointerEnter: return dynamic_cast<const IPointerEnterHandler*>(c);
    case EventKind::PointerExit: return dynamic_cast<const IPointerExitHandler*>(c);
    case EventKind::PointerDown: return dynamic_cast<const IPointerDownHandler*>(c);
    case EventKind::PointerUp: return dynamic_cast<const IPointerUpHandler*>(c);
    case EventKind::PointerClick: return dynamic_cast<const IPointerClickHandler*>(c);
    case EventKind::InitializePotentialDrag: return dynamic_cast<const IInitializePotentialDragHandler*>(c);
    case EventKind::BeginDrag: return dynamic_cast<const IBeginDragHandler*>(c);
    case EventKind::Drag: return dynamic_cast<const IDragHandler*>(c);
    case EventKind::EndDrag: return dynamic_cast<const IEndDragHandler*>(c);
    case EventKind::Drop: return dynamic_cast<const IDropHandler*>(c);
    case EventKind::Scroll: return dynamic_cast<const IScrollHandler*>(c);
    case EventKind::Cancel: return dynamic_cast<const ICancelHandler*>(c);
  }
  return nullptr;
}

// Implementing the interface is not enough: the component must be active and enabled, and
// AcceptsEvent can still turn the kind down at run time.
bool Takes(const Component* c, EventKind kind) {
  if (!c->IsActiveAndEnabled()) return false;
  const IEventSystemHandler* h = HandlerFor(c, kind);
  return h && h->AcceptsEvent(kind);
}

// Call this only after Takes returned true for the same component and kind, because the cast
// results are dereferenced without a null check. Cancel handlers receive the base data, all other
// kinds the pointer data.
void Call(Component* c, BaseEventData& data, EventKind kind) {
  auto& p = static_cast<PointerEventData&>(data);  // every kind but Cancel carries pointer data
  switch (kind) {
    case EventKind::PointerEnter: dynamic_cast<IPointerEnterHandler*>(c)->OnPointerEnter(p); break;
    case EventKind::PointerExit: dynamic_cast<IPointerExitHandler*>(c)->OnPointerExit(p); break;
    case EventKind::PointerDown: dynamic_cast<IPointerDownHandler*>(c)->OnPointerDown(p); break;
    case EventKind::PointerUp: dynamic_cast<IPointerUpHandler*>(c)->OnPointerUp(p); break;
    case EventKind::PointerClick: dynamic_cast<IPointerClickHandler*>(c)->OnPointerClick(p); break;
    case EventKind::InitializePotentialDrag:
      dynamic_cast<IInitializePotentialDragHandler*>(c)->OnInitializePotentialDrag(p);
      break;
    case EventKind::BeginDrag: dynamic_cast<IBeginDragHandler*>(c)->OnBeginDrag(p); break;
    case EventKind::Drag: dynamic_cast<IDragHandler*>(c)->OnDrag(p); break;
    case EventKind::EndDrag: dynamic_cast<IEndDragHandler*>(c)->OnEndDrag(p); break;
    case EventKind::Drop: dynamic_cast<IDropHandler*>(c)->OnDrop(p); break;
    case EventKind::Scroll: dynamic_cast<IScrollHandler*>(c)->OnScroll(p); break;
    case EventKind::Cancel: dynamic_cast<ICancelHandler*>(c)->OnCancel(data); break;
  }
}

}  // namespace

bool ExecuteEvents::CanHandle(const SceneObject* target, EventKind kind) {
  if (!target || target->IsPendingDestroy() || !target->activeInHierarchy()) return false;
  for (size_t i = 0; i < target->componentCount(); ++i)
    if (Takes(target->componentAt(i), kind)) return true;
  return false;
}

bool ExecuteEvents::Execute(SceneObject* target, BaseEventData& data, EventKind kind) {
  if (!target || target->IsPendingDestroy() || !target->activeInHierarchy()) return false;
  // Call downcasts with static_cast, which checks nothing, so data of the wrong type has to be
  // refused here.
  if (kind != EventKind::Cancel && !dynamic_cast<PointerEventData*>(&data)) return false;
  // The loop tests this reference before each use of target, so a handler that destroys the object
  // ends the delivery.
  Ref<SceneObject> alive(target);
  bool any = false;
  // By index and re-checked: a handler may add or destroy components, or the object.
  for (size_t i = 0; alive && i < target->componentCount(); ++i) {
    Component* c = target->componentAt(i);
    if (!Takes(c, kind)) continue;
    // Set before the call, so a handler that throws still counts as having run.
    any = true;
    try {
      Call(c, data, kind);
    } catch (const std::exception& e) {
      Log::Errorf("Exception in {} handler of {}: {}", EventKindName(kind), c->Describe(), e.what());
    } catch (...) {
      Log::Errorf("Exception in {} handler of {}: unknown exception", EventKindName(kind), c->Describe());
    }
  }
  return any;
}

// An object that cannot take the kind is passed over and the climb goes on. For example, a click
// on a label without a click handler reaches the button that is its parent. A null target gives
// null.
SceneObject* ExecuteEvents::GetEventHandler(SceneObject* target, EventKind kind) {
  for (SceneObject* o = target; o; o = o->parent())
    if (CanHandle(o, kind)) return o;
  return nullptr;
}

// The event goes to one object only and does not climb further after that. The result is the
// receiver chosen before its handlers ran, whatever they did.
SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject* target, BaseEventData& data, EventKind kind) {
  SceneObject* handler = GetEventHandler(target, kind);
  if (handler) Execute(handler, data, kind);
  return handler;
}

}  // namespace engine
