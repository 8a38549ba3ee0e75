/*
 * Keeps click listeners as id and function pairs and runs them from Click, which pointer clicks
 * also reach.
 */
#include "platform/engine/Button.h"

#include <exception>

#include "platform/engine/Log.h"

namespace engine {

int Button::AddOnClick(std::function<void()> listener) {
  // Ids only count up, so a removed listener's id is not handed to a later one.
  int id = m_nextId++;
  m_listeners.emplace_back(id, std::move(listener));
  return id;
}

void Button::RemoveOnClick(int id) {
  std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void Button::RemoveAllOnClick() { m_listeners.clear(); }

void Button::Click() {
  if (!interactable || !IsActiveAndEnabled()) return;
  auto listeners = m_listeners;  // a listener may change the list
  for (auto& [id, listener] : listeners) {
    // Calling an empty std::function would throw std::bad_function_call and log an error.
    if (!listener) continue;
    try {
      listener();
    } catch (const std::exception& e) {
      Log::Errorf("Exception in click listener of {}: {}", Describe(), e.what());
    } catch (...) {
      Log::Errorf("Exception in click listener of {}: unknown exception", Describe());
    }
  }
}

void Button::OnPointerClick(PointerEventData& /*data*/) { Click(); }

}  // namespace engine
