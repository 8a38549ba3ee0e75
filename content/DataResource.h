// The data configuration: eight named ResConfigLists loaded from the content before the
// scripts run; scripts and text components look resources up in them. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "content/ResConfig.h"

class DataResource {
 public:
  static constexpr std::array<std::string_view, 8> kConfigNames = {
      "UIPrefabConfig", "SceneConfig",  "IslandPrefabConfig", "TextAssetConfig",
      "ImageFileConfig", "AudioFileConfig", "ElementViewConfig", "TextureFileConfig"};

  // Added or replaced by LoadDataConfig, never removed; scripts may replace the whole map.
  inline static std::map<std::string, std::shared_ptr<ResConfigList>> ConfigMap;

  // Starts all eight loads; callback(true) once all arrived, callback(false) for each one that
  // did not (and then never true for this call).
  static void LoadDataConfig(std::function<void(bool)> callback);
};
