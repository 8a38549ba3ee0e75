// Button: a clickable UI widget as data. A pointer click (or Click(), what a scene binding or
// an invoker calls) runs its click listeners in the order added, while it is interactable and
// active. Pair it with a Graphic on the same object so the raycast can hit it. Main thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"

namespace engine {

class Button : public Cloneable<Button>, public IPointerClickHandler {
 public:
  bool interactable = true;

  Button() = default;
  // A copy (Instantiate) takes the settings; click listeners belong to whoever added them and
  // stay with the original.
  Button(const Button& other)
      : IEventSystemHandler(other), Cloneable<Button>(other), IPointerClickHandler(other), interactable(other.interactable) {}

  // Returns an id for RemoveOnClick.
  int AddOnClick(std::function<void()> listener);
  void RemoveOnClick(int id);
  void RemoveAllOnClick();
  size_t listenerCount() const { return m_listeners.size(); }

  // Runs the listeners as a click would (nothing when not interactable or not active). A
  // listener that throws is logged; the others still run. Listeners added or removed during
  // the call take effect from the next click.
  void Click();

  void OnPointerClick(PointerEventData& data) override;
  bool AcceptsEvent(EventKind kind) const override { return kind != EventKind::PointerClick || interactable; }
  std::string TypeName() const override { return "Button"; }

 private:
  std::vector<std::pair<int, std::function<void()>>> m_listeners;
  int m_nextId = 1;
};

}  // namespace engine
