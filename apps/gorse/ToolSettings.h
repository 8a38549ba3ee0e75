// The settings step of the file tools (crypt, dict, db): load --settings, then refuse a key that
// was given but breaks its rule, by the setting's name (never its value). The runtime falls back
// to the built-in key; a tool must not, or it would write with a key the user did not mean.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
#include "protect/ProtectSettings.h"

namespace gorse::cli {

// kExitOk, or kExitUsage after saying why on stderr.
inline int LoadToolSettings(std::string_view command, const std::string& file,
                            std::initializer_list<std::string_view> keys) {
  if (!file.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(file, &error)) {
      fmt::print(stderr, "gorse {}: {}\n", command, error);
      return kExitUsage;
    }
  }
  const auto invalid = ProtectSettings::InvalidOverrides(Settings::Instance(), keys);
  for (const auto& bad : invalid)
    fmt::print(stderr, "gorse {}: setting {} is invalid: it {} (value not shown); fix it, or leave it out for the built-in key\n",
               command, bad.name, bad.rule);
  return invalid.empty() ? kExitOk : kExitUsage;
}

}  // namespace gorse::cli
