// The platform variant setting.
#include "sdk/PlatformVariant.h"

#include "boot/core/Settings.h"
#include "platform/android/PluginStandIns.h"
#include "platform/engine/Files.h"
#include "sdk/FirebaseManagerAndroid.h"
#include "sdk/PlatformInterfaceAndroid.h"

namespace Tandem {

bool InstallPlatformVariant(std::string* error) {
  std::string variant = Settings::Instance().GetString("PLATFORM_VARIANT", "base");
  // Choosing base actively undoes an earlier android choice instead of assuming nothing was
  // installed.
  if (variant == "base") {
    ResetPlatformVariant();
    return true;
  }
  // This check and the profile loading come before any installation, so a failure leaves the
  // current factories as they were.
  if (variant != "android") {
    if (error) *error = "PLATFORM_VARIANT must be \"base\" or \"android\", not \"" + variant + "\"";
    return false;
  }
  android::DeviceProfile profile;
  std::string path = Settings::Instance().GetString("DEVICE_PROFILE", "");
  // With no path the default-constructed profile is used as it is.
  if (!path.empty()) {
    auto text = engine::ReadFileText(path, error);
    if (!text) return false;
    auto parsed = android::DeviceProfile::Parse(*text, error);
    if (!parsed) {
      if (error) *error = path + ": " + *error;
      return false;
    }
    profile = std::move(*parsed);
  }
  android::PluginStandIns::Instance().Install(profile);
  PlatformInterface::SetFactory([] { return std::make_unique<PlatformInterfaceAndroid>(); });
  FirebaseManager::SetFactory([] { return std::make_unique<FirebaseManagerAndroid>(); });
  return true;
}

void ResetPlatformVariant() {
  PlatformInterface::SetFactory(nullptr);
  FirebaseManager::SetFactory(nullptr);
  android::PluginStandIns::Instance().Uninstall();
}

}  // namespace Tandem
