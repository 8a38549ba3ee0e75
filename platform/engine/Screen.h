// Screen: the device screen that UI is laid out in: size in pixels, density, the safe area
// (what notches and rounded corners leave) and orientation. Kept by the Engine; set by tests,
// the CLI or a device profile (a small JSON file). Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/Math.h"

namespace engine {

enum class ScreenOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, AutoRotation = 5 };

struct ScreenInfo {
  Vector2 size{1080, 1920};
  float dpi = 420;
  Rect safeArea{0, 0, 1080, 1920};
  ScreenOrientation orientation = ScreenOrientation::Portrait;
};

class Screen {
 public:
  static int width();
  static int height();
  static float dpi();
  static Rect safeArea();
  static ScreenOrientation orientation();
  // A landscape orientation on a portrait-shaped screen (or the reverse) swaps width and
  // height; the safe area is then the whole screen.
  static void SetOrientation(ScreenOrientation orientation);
  // The safe area becomes the whole screen. False for sizes that are not 1..16384 pixels.
  static bool SetResolution(int width, int height);
  static bool SetDpi(float dpi);
  // Clamped into the screen; false for a non-finite rectangle.
  static bool SetSafeArea(Rect area);

  // {"width":1080,"height":2400,"dpi":420,"orientation":"Portrait",
  //  "safeArea":{"x":0,"y":0,"width":1080,"height":2320}}; every key optional. On a bad profile
  // nothing changes and error says why.
  static bool ApplyDeviceProfile(std::string_view json, std::string* error);
  static bool LoadDeviceProfile(const std::filesystem::path& file, std::string* error);
};

std::string_view OrientationName(ScreenOrientation orientation);

}  // namespace engine
