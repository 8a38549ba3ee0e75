// The engine's screen from the device profile (setting DEVICE_PROFILE: size, dpi, safe area,
// orientation), set when the host starts, before any scene, so the boot screens lay out for
// that device. A profile whose screen values are unusable is refused as a whole, with one error
// line naming the file; the screen keeps the engine's default and the host keeps running.
// Main thread.
#pragma once

#include <string>

namespace boot {

// False (after the error line) when a profile was named but its screen was refused.
bool ApplyDeviceScreen();

}  // namespace boot
