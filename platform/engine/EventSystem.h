// EventSystem: turns pointer input into UI events. Input is injected (by tests, the CLI, or a
// platform input layer), queued, and processed in order at the frame's UI pass, before Update;
// Process() also runs it at once. Each pointer id is followed separately: hover (enter/exit
// along the hierarchy), press, click, drag with a threshold, drop, scroll. Targets come from a
// raycast over the RectTransforms of active raycast-target Graphics, topmost first.
// Main thread only.
#pragma once

#include <map>
#include <vector>

#include "platform/engine/EventHandlers.h"

namespace engine {

class Engine;

class EventSystem {
 public:
  explicit EventSystem(Engine& engine);

  void InjectPointerDown(int pointerId, Vector2 position);
  void InjectPointerMove(int pointerId, Vector2 position);
  void InjectPointerUp(int pointerId, Vector2 position);
  void InjectScroll(int pointerId, Vector2 position, Vector2 delta);
  // The pointer leaves the screen: exits are sent to everything it hovered.
  void InjectPointerLeave(int pointerId);
  // Down and up at one point.
  void InjectTap(int pointerId, Vector2 position) {
    InjectPointerDown(pointerId, position);
    InjectPointerUp(pointerId, position);
  }
  void Process();
  bool HasPending() const { return !m_queue.empty(); }

  // Every hit at the point, topmost first: objects active in the hierarchy with an
  // active-and-enabled Graphic whose raycastTarget is set, whose rectangle contains the
  // point and whose raycast filters (on the object and its parents) accept it.
  std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const;
  void RaycastAll(Vector2 screenPosition, std::vector<RaycastResult>& out) const;

  // State of a pointer seen before (null otherwise).
  const PointerEventData* pointer(int pointerId) const;
  bool IsPointerOverObject(int pointerId) const;

  // Pixels a pressed pointer must move before a drag begins.
  float dragThreshold = 10;
  // Touch: lifting the finger also ends its hover (exit events). Mouse: hover stays.
  bool touchMode = true;
  // Two presses on one object within this many seconds count as a double click.
  float multiClickSeconds = 0.3f;

 private:
  enum class InputKind { Down, Move, Up, Scroll, Leave };
  struct Input {
    InputKind kind;
    int pointerId;
    Vector2 position;
    Vector2 delta;
  };
  PointerEventData& Data(int pointerId);
  SceneObject* Target(PointerEventData& data, Vector2 position);
  void HandleEnterExit(PointerEventData& data, SceneObject* target);
  void Move(PointerEventData& data, Vector2 position);
  void Drag(PointerEventData& data);
  void Down(PointerEventData& data, Vector2 position);
  void Up(PointerEventData& data, Vector2 position);
  void Scroll(PointerEventData& data, Vector2 position, Vector2 delta);

  Engine& m_engine;
  std::vector<Input> m_queue;
  std::vector<Input> m_processing;
  std::map<int, PointerEventData> m_pointers;
  mutable std::vector<RaycastResult> m_hits;
};

}  // namespace engine
