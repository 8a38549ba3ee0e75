/*
 * Filters pointer events down to one tracked pointer and passes them to the script callbacks.
 * OnPointerDown picks the pointer, the handlers for click, drag, exit and release compare their
 * event's id with it, and Deliver makes the call. Constructors and destructor keep the shared list
 * behind All() in step with the live triggers, which LuaManager walks at shutdown.
 */
#include "lua/LuaEventTrigger.h"

#include <algorithm>

#include "platform/engine/Log.h"

namespace {
std::vector<LuaEventTrigger*>& Live() {
  static std::vector<LuaEventTrigger*> live;
  return live;
}
}  // namespace

LuaEventTrigger::LuaEventTrigger() { Live().push_back(this); }
LuaEventTrigger::LuaEventTrigger(const LuaEventTrigger& other)
    : engine::IEventSystemHandler(other),
      engine::Cloneable<LuaEventTrigger>(other),
      engine::IPointerExitHandler(other),
      engine::IPointerDownHandler(other),
      engine::IPointerUpHandler(other),
      engine::IPointerClickHandler(other),
      engine::IBeginDragHandler(other),
      engine::IDragHandler(other),
      engine::IEndDragHandler(other),
      engine::IScrollHandler(other),
      engine::ICancelHandler(other) {
  // A copy has to list itself as well, or shutdown would not reach its callbacks.
  Live().push_back(this);
}
LuaEventTrigger::~LuaEventTrigger() { std::erase(Live(), this); }

const std::vector<LuaEventTrigger*>& LuaEventTrigger::All() { return Live(); }

void LuaEventTrigger::Deliver(const script::LuaFunction& callback, engine::PointerEventData& data) {
  if (!callback) return;
  // The script gets the event system's own data (Use() and pass-through act on it) for this
  // call only; a script that keeps it afterwards holds a null object.
  std::shared_ptr<engine::PointerEventData> lease = script::Lend(data);
  callback.Call(script::Borrowed<engine::PointerEventData>{lease});
}

void LuaEventTrigger::OnPointerDown(engine::PointerEventData& data) {
  // While pointer 0 is held, a press by pointer 1 is ignored here, and its release is ignored by
  // the id check in OnPointerUp.
  if (m_bPressed) return;
  // The state is set before the script runs, so a nested OnPointerDown from the callback stops at
  // the check above.
  m_bPressed = true;
  m_pointerId = data.pointerId;
  Deliver(OnLuaPointerDown, data);
}

void LuaEventTrigger::OnPointerUp(engine::PointerEventData& data) {
  if (data.pointerId != m_pointerId) return;
  // A release with the right id but no press is logged and still delivered.
  if (!m_bPressed) engine::Log::Error("should not happen");
  m_bPressed = false;
  Deliver(OnLuaPointerUp, data);
}

void LuaEventTrigger::OnPointerClick(engine::PointerEventData& data) {
  if (data.pointerId == m_pointerId) Deliver(OnLuaPointerClick, data);
}

void LuaEventTrigger::OnBeginDrag(engine::PointerEventData& data) {
  if (data.pointerId == m_pointerId) Deliver(OnLuaBeginDrag, data);
}

void LuaEventTrigger::OnDrag(engine::PointerEventData& data) {
  if (data.pointerId == m_pointerId) Deliver(OnLuaDrag, data);
}

void LuaEventTrigger::OnEndDrag(engine::PointerEventData& data) {
  if (data.pointerId == m_pointerId) Deliver(OnLuaEndDrag, data);
}

void LuaEventTrigger::OnPointerExit(engine::PointerEventData& data) {
  engine::Log::Infof("LuaEventTrigger OnPointerExit {}", data.pointerId);
  if (data.pointerId == m_pointerId) {
    Deliver(OnLuaPointerExit, data);
  } else {
    engine::Log::Infof("LuaEventTrigger OnPointerExit returned {}", data.pointerId);
  }
}

// Scrolling is not tied to the held pointer, so there is no id check.
void LuaEventTrigger::OnScroll(engine::PointerEventData& data) { Deliver(OnLuaScroll, data); }

void LuaEventTrigger::OnCancel(engine::BaseEventData&) { engine::Log::Info("LuaEventTrigger OnCancel "); }

void LuaEventTrigger::ClearLuaEvent() {
  OnLuaBeginDrag.Reset();
  OnLuaDrag.Reset();
  OnLuaEndDrag.Reset();
  OnLuaPointerClick.Reset();
  OnLuaPointerDown.Reset();
  OnLuaPointerExit.Reset();
  OnLuaPointerUp.Reset();
  OnLuaScroll.Reset();
}
