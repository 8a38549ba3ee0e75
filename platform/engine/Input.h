// Input: what scripts and widgets read of the player's input in the current frame: touches
// with their phases (fed by the event system's pointer input), keys held / pressed / released,
// and the text typed this frame. Keys and text are injected (tests, `gorse run --input`) and
// take effect at the start of the next frame, so a replayed input file gives the same frames.
// Main thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 0;
};

class InputState {
 public:
  // Named keys: "Return", "Backspace", "Escape", "Tab", "Space", "LeftArrow", "RightArrow",
  // "UpArrow", "DownArrow", "Delete", "Home", "End", letters "A".."Z", digits "0".."9".
  // Unknown names are refused (false).
  static bool IsKeyName(std::string_view key);
  bool InjectKeyDown(std::string_view key);
  bool InjectKeyUp(std::string_view key);
  // Down then up within one frame.
  bool InjectKeyPress(std::string_view key);
  // UTF-8 text typed (what an on-screen keyboard delivers). At most kMaxTextBytes a frame.
  void InjectText(std::string_view text);
  static constexpr size_t kMaxTextBytes = 4096;

  // The loop's start-of-frame step: ended touches go, others become stationary, queued keys
  // and text apply.
  void BeginFrame();
  // From the event system, as it processes pointer input.
  void OnPointerDown(int id, Vector2 position);
  void OnPointerMove(int id, Vector2 position);
  void OnPointerUp(int id, Vector2 position);

  bool GetKey(std::string_view key) const { return m_held.count(std::string(key)) > 0; }
  bool GetKeyDown(std::string_view key) const { return Contains(m_down, key); }
  bool GetKeyUp(std::string_view key) const { return Contains(m_up, key); }
  bool anyKey() const { return !m_held.empty() || !m_down.empty(); }
  const std::string& inputString() const { return m_text; }
  // Keys pressed this frame, in order (widgets consume these).
  const std::vector<std::string>& keysDown() const { return m_down; }
  const std::vector<Touch>& touches() const { return m_touches; }
  Vector2 mousePosition() const { return m_lastPosition; }
  bool pointerHeld() const { return m_pointersDown > 0; }

 private:
  static bool Contains(const std::vector<std::string>& v, std::string_view key);
  Touch* FindTouch(int id);
  struct KeyEvent {
    std::string key;
    bool down;
  };
  std::vector<KeyEvent> m_queue;
  std::string m_queuedText;
  std::set<std::string, std::less<>> m_held;
  std::vector<std::string> m_down;
  std::vector<std::string> m_up;
  std::string m_text;
  std::vector<Touch> m_touches;
  Vector2 m_lastPosition;
  int m_pointersDown = 0;
};

}  // namespace engine
