// CustomDebugWindow: shows the display settings (quality level, vertical sync, target frame
// rate) on its text widget each time it is enabled.
#pragma once

#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Text.h"

class CustomDebugWindow : public engine::Cloneable<CustomDebugWindow> {
 public:
  engine::Ref<engine::Text> DeviceInfo;

  // "Device Quality Level:{0}\n", "VSync Level:{0}\n", "Target Frame Rate:{0}\n".
  static std::string SettingsText();
  // What enabling does; a window without its text warns and shows nothing.
  void Refresh();

  std::string TypeName() const override { return "CustomDebugWindow"; }

 protected:
  void OnEnable() override { Refresh(); }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(DeviceInfo); }
};
