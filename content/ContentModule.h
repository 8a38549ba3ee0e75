// The content subsystem's part of the host: its settings, the content system it starts
// (built-in content, the cache under the writable directory, the content server), and its
// shutdown (downloads aborted before the engine goes).
#pragma once

#include "boot/core/HostModule.h"

namespace content {

boot::HostModule ContentModule();

}  // namespace content
