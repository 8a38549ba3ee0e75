#include "platform/engine/Input.h"

#include <algorithm>

namespace engine {

bool InputState::IsKeyName(std::string_view key) {
  static const std::set<std::string, std::less<>> kNames = {
      "Return", "Backspace", "Escape", "Tab", "Space", "LeftArrow", "RightArrow", "UpArrow", "DownArrow",
      "Delete", "Home", "End", "LeftShift", "RightShift", "LeftControl", "RightControl"};
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) return true;
  return kNames.count(key) > 0;
}

bool InputState::Contains(const std::vector<std::string>& v, std::string_view key) {
  return std::find(v.begin(), v.end(), key) != v.end();
}

bool InputState::InjectKeyDown(std::string_view key) {
  if (!IsKeyName(key)) return false;
  m_queue.push_back({std::string(key), true});
  return true;
}
bool InputState::InjectKeyUp(std::string_view key) {
  if (!IsKeyName(key)) return false;
  m_queue.push_back({std::string(key), false});
  return true;
}
bool InputState::InjectKeyPress(std::string_view key) { return InjectKeyDown(key) && InjectKeyUp(key); }

void InputState::InjectText(std::string_view text) {
  size_t room = kMaxTextBytes - std::min(kMaxTextBytes, m_queuedText.size());
  if (text.size() > room) {
    text = text.substr(0, room);
    // Never split a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.remove_suffix(1);
  }
  m_queuedText.append(text);
}

void InputState::BeginFrame() {
  std::erase_if(m_touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : m_touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  m_down.clear();
  m_up.clear();
  m_text.clear();
  for (KeyEvent& e : m_queue) {
    if (e.down) {
      if (!m_held.count(e.key)) m_down.push_back(e.key);
      m_held.insert(e.key);
    } else if (m_held.count(e.key)) {
      m_up.push_back(e.key);
      m_held.erase(e.key);
    }
  }
  m_queue.clear();
  m_text.swap(m_queuedText);
  m_queuedText.clear();
}

Touch* InputState::FindTouch(int id) {
  for (Touch& t : m_touches)
    if (t.fingerId == id && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return &t;
  return nullptr;
}

void InputState::OnPointerDown(int id, Vector2 position) {
  m_lastPosition = position;
  ++m_pointersDown;
  if (Touch* t = FindTouch(id)) {
    t->phase = TouchPhase::Began;
    t->position = position;
    return;
  }
  m_touches.push_back({id, position, {}, TouchPhase::Began, 1});
}

void InputState::OnPointerMove(int id, Vector2 position) {
  m_lastPosition = position;
  if (Touch* t = FindTouch(id)) {
    t->deltaPosition = t->deltaPosition + (position - t->position);
    t->position = position;
    if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
  }
}

void InputState::OnPointerUp(int id, Vector2 position) {
  m_lastPosition = position;
  if (m_pointersDown > 0) --m_pointersDown;
  if (Touch* t = FindTouch(id)) {
    t->deltaPosition = t->deltaPosition + (position - t->position);
    t->position = position;
    t->phase = TouchPhase::Ended;
  }
}

}  // namespace engine
