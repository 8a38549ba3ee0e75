// The network subsystem's part of the host: the settings it reads, the network manager for
// scripts (started at the host's start when NET_MANAGER is on), its per-frame delivery of
// responses to script callbacks, and its stop after the engine's shutdown.
#pragma once

#include "boot/core/HostModule.h"

namespace net {

boot::HostModule NetModule();

}  // namespace net
