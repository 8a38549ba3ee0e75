// Script rows of the support desk and the local notifications (Tandem.AiHelpManager,
// Tandem.NotificationManager); called from RegisterSdkExports.
#pragma once

#include "platform/script/Registry.h"

void RegisterSupportExports(script::Registry& registry);
