// The device profile's screen.
#include "boot/DeviceScreen.h"

#include <fmt/format.h>

#include "boot/core/Settings.h"
#include "boot/core/TextEscape.h"
#include "platform/engine/Log.h"
#include "platform/engine/Screen.h"

namespace boot {

bool ApplyDeviceScreen() {
  const std::string path = Settings::Instance().GetString("DEVICE_PROFILE", "");
  if (path.empty()) return true;
  std::string why;
  // Nothing changes on a refused profile: a half-applied one would lay out for no real device.
  if (!engine::Screen::LoadDeviceProfile(path, &why)) {
    // The file's own text (a bad orientation name) may carry control characters: escaped, so
    // the line cannot repaint a terminal or split a log.
    engine::Log::Errorf("device profile {}: screen refused, keeping {}x{}: {}", EscapeControl(path),
                        engine::Screen::width(), engine::Screen::height(), EscapeControl(why));
    return false;
  }
  const engine::Rect safe = engine::Screen::safeArea();
  engine::Log::Infof("screen {}x{}, {} dpi, {}, safe area {}x{} at ({}, {})", engine::Screen::width(),
                     engine::Screen::height(), engine::Screen::dpi(), engine::OrientationName(engine::Screen::orientation()),
                     safe.width, safe.height, safe.x, safe.y);
  return true;
}

}  // namespace boot
