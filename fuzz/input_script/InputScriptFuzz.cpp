// Arbitrary bytes as a `gorse run --input` file: the parse must give events or a message, never
// crash (no deep-nesting stack overflow, no float conversion out of range); accepted events are
// in frame order with finite coordinates and a known type.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<engine::ScriptedInputEvent> events;
  std::string error;
  if (!engine::ParseInputScript(std::string_view(reinterpret_cast<const char*>(data), size), events, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  int64_t last = 1;
  for (const auto& e : events) {
    if (e.frame < last || e.type.empty()) std::abort();
    if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y) || !std::isfinite(e.delta.x) ||
        !std::isfinite(e.delta.y))
      std::abort();
    last = e.frame;
  }
  return 0;
}
