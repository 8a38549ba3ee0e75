// The engine's facilities as scripts see them: scene objects and components, transforms,
// cameras, canvases, screen, time, player preferences (EngineExports.cpp), and the further
// kinds in the EngineExports*.cpp files next to it. One call registers them all.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/Math.h"
#include "platform/script/Registry.h"

void RegisterEngineExports(script::Registry& registry);

namespace lua::engine_exports {

// Each file of the engine's rows.
void RegisterSceneRows(script::Registry& r);
void RegisterTweenRows(script::Registry& r);
void RegisterUIRows(script::Registry& r);
void RegisterFileRows(script::Registry& r);
void RegisterWebRows(script::Registry& r);
void RegisterAudioRows(script::Registry& r);
void RegisterTextRows(script::Registry& r);
void RegisterRenderRows(script::Registry& r);
void RegisterPhysicsRows(script::Registry& r);
void RegisterAnimationRows(script::Registry& r);

// A whole number from a script, in [lo, hi]; NaN, infinities, fractions and values outside
// raise in the calling script (the bridge puts the member's name in front). member documents
// the call site.
int CheckedInt(double value, double lo, double hi, std::string_view member);
[[noreturn]] void ThrowNotFinite(double value);
// A finite number; NaN and infinities raise. Inline: property writes of widgets run it per write.
inline float CheckedFloat(double value, [[maybe_unused]] std::string_view member) {
  if (!std::isfinite(value)) [[unlikely]]
    ThrowNotFinite(value);
  return static_cast<float>(value);
}
engine::Vector3 CheckedVector(const engine::Vector3& v, std::string_view member);
engine::Vector2 CheckedVector(const engine::Vector2& v, std::string_view member);

}  // namespace lua::engine_exports
