// The SDK layer's host module.
#include "sdk/SdkModule.h"

#include "boot/core/ProjectConfig.h"
#include "platform/services/Attribution.h"
#include "sdk/AdjustAdapter.h"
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
                   {"NET_CLIENT_HEADER_KEY", "name of the client identification header"},
                   {AdjustAdapter::kAppTokenSetting, "the app's token at the attribution service (12 characters)", true},
                   {AdjustAdapter::kAppSecretSetting, "the app's attribution secret: \"ID,N1,N2,N3,N4\"", true}},
      .start =
          [](boot::HostContext&, std::string* error) {
            ProjectConfig::LoadFromSettings();
            // The phone's SDKs are process-wide; every host starts them afresh.
            services::AttributionSdk::Instance().Reset();
            AdjustAdapter::Reset();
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
