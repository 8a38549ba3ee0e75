// LuaEventTrigger: turns pointer input on its object into calls of script callbacks,
// following one pointer at a time (the first pointer down until its release). Keeps the set of
// live triggers so that the Lua manager's shutdown can clear every one. Main thread only.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"  // EventHandlers.h needs it complete
#include "platform/engine/EventHandlers.h"
#include "platform/script/LuaRef.h"

class LuaEventTrigger : public engine::Cloneable<LuaEventTrigger>,
                        public engine::IPointerExitHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler,
                        public engine::IPointerClickHandler,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IScrollHandler,
                        public engine::ICancelHandler {
 public:
  LuaEventTrigger();
  // A copy (Instantiate) takes input on the copy, with no callbacks (they belong to the script
  // that set them on the original, as a widget's listeners do) and no pointer held.
  LuaEventTrigger(const LuaEventTrigger& other);
  ~LuaEventTrigger() override;

  // Set by scripts; each takes the pointer event. Absent: no call.
  script::LuaFunction OnLuaBeginDrag;
  script::LuaFunction OnLuaDrag;
  script::LuaFunction OnLuaEndDrag;
  script::LuaFunction OnLuaPointerClick;
  script::LuaFunction OnLuaPointerDown;
  script::LuaFunction OnLuaPointerExit;
  script::LuaFunction OnLuaPointerUp;
  script::LuaFunction OnLuaScroll;

  void OnPointerExit(engine::PointerEventData& data) override;
  void OnPointerDown(engine::PointerEventData& data) override;
  void OnPointerUp(engine::PointerEventData& data) override;
  void OnPointerClick(engine::PointerEventData& data) override;
  void OnBeginDrag(engine::PointerEventData& data) override;
  void OnDrag(engine::PointerEventData& data) override;
  void OnEndDrag(engine::PointerEventData& data) override;
  void OnScroll(engine::PointerEventData& data) override;
  void OnCancel(engine::BaseEventData& data) override;

  // Drops all eight callbacks.
  void ClearLuaEvent();

  bool pressed() const { return m_bPressed; }
  int pointerId() const { return m_pointerId; }

  static const std::vector<LuaEventTrigger*>& All();

  std::string TypeName() const override { return "LuaEventTrigger"; }

 protected:
  void OnDestroy() override { ClearLuaEvent(); }

 private:
  static void Deliver(const script::LuaFunction& callback, engine::PointerEventData& data);

  bool m_bPressed = false;
  int m_pointerId = 0;  // kept after the release, so the click that follows it is delivered
};
