// The platform SDK layer's part of the host: the build configuration and the platform
// variant (base or Android stand-ins) are settled before any subsystem asks the device.
#pragma once

#include "boot/core/HostModule.h"

namespace Tandem {

boot::HostModule SdkModule();

}  // namespace Tandem
