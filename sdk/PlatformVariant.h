// Chooses the platform variant at start: "base" (off-device answers) or "android" (the Java
// bridge with the plug-in stand-ins answering from a device profile). Settings:
// PLATFORM_VARIANT ("base" default) and DEVICE_PROFILE (path of the profile JSON; built-in
// defaults without one).
#pragma once

#include <string>

namespace Tandem {

// Installs the factories of PlatformInterface and FirebaseManager; false with a reason for an
// unknown variant or an unreadable profile (the base variant then stays).
bool InstallPlatformVariant(std::string* error);
// Back to the base variant; the stand-ins are uninstalled.
void ResetPlatformVariant();

}  // namespace Tandem
