// The ordered list of subsystem modules of the standard host (`gorse run`, `gorse exec`).
#pragma once

#include <vector>

#include "boot/core/HostModule.h"

namespace boot {

// Bottom-up: engine, protect, db, lua. A new subsystem adds one entry (see boot/README.md).
std::vector<HostModule> StandardModules();

}  // namespace boot
