// The script-facing rows of the protect layer: Crypt, SimpleStringDict, EncryptedStringDict,
// Base32 and EncryptionHandler, as scripts see them.
#pragma once

#include "platform/script/Registry.h"

void RegisterProtectExports(script::Registry& registry);
