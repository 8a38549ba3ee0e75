/*
 * Looks up the button on its own scene object when needed, remembers it, and clicks it only if it
 * has listeners.
 */
#include "lua/UIEventInvoker.h"

#include "platform/engine/SceneObject.h"

engine::Button* UIEventInvoker::button() {
  if (m_button.get() == nullptr && sceneObject() != nullptr) {
    if (engine::Button* found = sceneObject()->GetComponent<engine::Button>()) m_button = engine::Ref<engine::Button>(found);
  }
  return m_button.get();
}

void UIEventInvoker::ButtonClicked() {
  engine::Button* b = button();
  if (b == nullptr || b->listenerCount() == 0) return;
  b->Click();
}
