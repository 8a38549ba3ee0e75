// The SDK layer's host module.
#include "sdk/SdkModule.h"

#include "boot/core/ProjectConfig.h"
#include "sdk/PlatformVariant.h"

namespace Tandem {

boot::HostModule SdkModule() {
  return {
      .name = "sdk",
      .settings = {{"PLATFORM_VARIANT", "\"base\" (off-device answers) or \"android\" (Java bridge stand-ins)"},
                   {"DEVICE_PROFILE", "device profile JSON answering the Android stand-ins"},
                   {"CLIENT_VERSION", "client version shown to the player"},
                   {"IS_TEST_MODE", "test build switch"},
                   {"IS_LOG_ENABLED", "log output switch"},
                   {"NET_CLIENT_HEADER_KEY", "name of the client identification header"}},
      .start =
          [](boot::HostContext&, std::string* error) {
            ProjectConfig::LoadFromSettings();
            return InstallPlatformVariant(error);
          },
      .shutdown =
          [](boot::HostContext&, std::string*) {
            ResetPlatformVariant();
            return true;
          },
  };
}

}  // namespace Tandem
