/*
 * Formats three engine settings into one text for the widget in DeviceInfo; the values are read at
 * that moment, so a later change shows only after Refresh runs again, and a missing widget leaves
 * just a warning.
 */
#include "devtools/CustomDebugWindow.h"

#include <fmt/format.h>

#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
#include "platform/engine/QualitySettings.h"

std::string CustomDebugWindow::SettingsText() {
  return fmt::format("Device Quality Level:{}\nVSync Level:{}\nTarget Frame Rate:{}\n", engine::QualitySettings::GetQualityLevel(),
                     engine::QualitySettings::vSyncCount(), engine::Application::targetFrameRate());
}

void CustomDebugWindow::Refresh() {
  engine::Text* text = DeviceInfo.get();
  if (text == nullptr) {
    engine::Log::Warningf("CustomDebugWindow on \"{}\": no DeviceInfo text to show the settings on", sceneObject()->name());
    return;
  }
  text->text = SettingsText();
}
