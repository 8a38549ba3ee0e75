// Arbitrary bytes as a settings file: loading must succeed or fail with a message naming the
// source, never crash; a refused text leaves the values as they were; the protect settings read
// from whatever loaded must still be valid keys (a bad override falls back, it never leaks in).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "boot/core/Settings.h"
#include "platform/engine/Log.h"
#include "protect/ProtectSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetConsoleOutput(false);
    return true;
  }();
  (void)quiet;
  Settings settings;
  settings.Set("MARK", "kept");
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!settings.LoadJson(text, &error)) {
    if (error.rfind("settings JSON: ", 0) != 0) std::abort();
    if (settings.Get("MARK") != "kept") std::abort();
    return 0;
  }
  const ProtectSettings::Values values = ProtectSettings::Load(settings);
  if (!ProtectSettings::IsValidCryptKey(values.cryptKey) || !ProtectSettings::IsValidDesKey(values.desKey) ||
      !ProtectSettings::IsValidBase32Alphabet(values.base32Alphabet))
    std::abort();
  return 0;
}
