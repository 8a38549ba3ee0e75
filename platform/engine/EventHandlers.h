// The UI event vocabulary: event kinds, the data a pointer event carries, raycast hits, and the
// handler interfaces a component implements to receive events. Any component may implement
// any number of them; AcceptsEvent lets one decline a kind at run time (a script-bound
// component that has no script callback for it), so the event goes on to the parent.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"

namespace engine {

class EventSystem;

enum class EventKind {
  PointerEnter,
  PointerExit,
  PointerDown,
  PointerUp,
  PointerClick,
  InitializePotentialDrag,
  BeginDrag,
  Drag,
  EndDrag,
  Drop,
  Scroll,
  Cancel,
};

std::string_view EventKindName(EventKind kind);

struct RaycastResult {
  Ref<SceneObject> object;
  Vector2 screenPosition;
  int depth = 0;  // position in draw order; larger is on top
  bool isValid() const { return detail::Resolve(object.handle()) != nullptr; }
};

class BaseEventData {
 public:
  virtual ~BaseEventData() = default;
  bool used() const { return m_used; }
  void Use() { m_used = true; }
  void Reset() { m_used = false; }
  EventSystem* eventSystem = nullptr;

 private:
  bool m_used = false;
};

class PointerEventData : public BaseEventData {
 public:
  int pointerId = 0;
  Vector2 position;
  Vector2 delta;
  Vector2 pressPosition;
  Vector2 scrollDelta;
  int clickCount = 0;
  float clickTime = 0;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  bool pressed = false;
  Ref<SceneObject> pointerEnter;     // the object the pointer is over (the first hit)
  Ref<SceneObject> pointerPress;     // the object that took the press (or will take the click)
  Ref<SceneObject> rawPointerPress;  // the object under the pointer at the press
  Ref<SceneObject> lastPress;
  Ref<SceneObject> pointerDrag;      // the object that takes drag events
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  std::vector<Ref<SceneObject>> hovered;  // every object that got an enter and no exit yet
};

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
  // False: this component does not take this kind of event now; the event system looks further
  // (up the hierarchy for the kinds delivered that way).
  virtual bool AcceptsEvent(EventKind /*kind*/) const { return true; }
};

class IPointerEnterHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerEnter(PointerEventData& data) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerExit(PointerEventData& data) = 0;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnEndDrag(PointerEventData& data) = 0;
};
class IDropHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrop(PointerEventData& data) = 0;
};
class IScrollHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnScroll(PointerEventData& data) = 0;
};
class ICancelHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnCancel(BaseEventData& data) = 0;
};

// A component on a raycast target (or its parents) that can reject a hit at a given point,
// letting the pointer pass through to what lies below.
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPosition) const = 0;
};

}  // namespace engine
