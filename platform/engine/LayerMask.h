// LayerMask: the 32 object layers by name, and masks of layers for raycasts and culling.
// The name table is process-wide; set it up at start, read it from the main thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class LayerMask {
 public:
  static constexpr int kLayerCount = 32;

  // -1 for a name no layer has.
  static int NameToLayer(std::string_view name);
  // Empty for an unnamed or out-of-range layer.
  static std::string LayerToName(int layer);
  // Names layer 0..31; false for an out-of-range layer.
  static bool SetLayerName(int layer, std::string_view name);
  // The mask with the bit of every named layer set; unknown names add nothing.
  static uint32_t GetMask(std::initializer_list<std::string_view> names);
  static constexpr bool Contains(uint32_t mask, int layer) {
    return layer >= 0 && layer < kLayerCount && (mask >> layer) & 1u;
  }
  static constexpr uint32_t kEverything = 0xFFFFFFFFu;
  // Every layer but "Ignore Raycast" (2).
  static constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);
};

}  // namespace engine
