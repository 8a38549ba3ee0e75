// The platform SDK layer's part of the host: the build configuration and the platform
// variant (base or Android stand-ins) are settled before any subsystem asks the device; the
// phone SDK stand-ins start from the SDK scenario (or their defaults), their callbacks are
// timed at each frame's end, and their threads are joined at shutdown.
#pragma once

#include "boot/core/HostModule.h"

namespace Tandem {

// Path of the SDK scenario file (`gorse run --sdk-scenario FILE` sets it).
inline constexpr std::string_view kSdkScenarioSetting = "SDK_SCENARIO";

boot::HostModule SdkModule();

}  // namespace Tandem
