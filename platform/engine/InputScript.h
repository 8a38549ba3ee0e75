// The scripted-input file of `gorse run --input`: pointer, pause/focus and quit events by frame,
// parsed and checked whole before the run starts (delivery is the runner's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {

// A JSON array of events, each delivered at the start of its frame:
//   {"frame": 30, "type": "tap", "pointer": 0, "x": 540, "y": 960}
// types: down, move, up, tap, scroll (with "dx", "dy"), leave, pause, resume, focus, unfocus, quit,
// key (with "key": a key name, pressed and released in that frame), text (with "text": UTF-8).
struct ScriptedInputEvent {
  int64_t frame;
  std::string type;
  int pointer;
  Vector2 position;
  Vector2 delta;
  std::string text;  // key: the key's name; text: what was typed
};

// Fills `out` with the events in frame order (stable for one frame). On failure returns false
// and says which event is wrong and why; `out` may then hold the events before it.
bool ParseInputScript(std::string_view text, std::vector<ScriptedInputEvent>& out, std::string* error);

}  // namespace engine
