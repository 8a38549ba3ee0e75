// How the endpoints of one config URL are made: the URL itself, the addresses our own lookups
// find for its host, or both. Stored values; scripts and settings use the names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace NetLib {

enum class WorkingMode : int32_t {
  Basic = 0,     // the config URL itself; its host is resolved by the HTTP stack when connecting
  Standard = 1,  // one endpoint per address our lookup finds; none before it answers
  Enhanced = 2,  // both
};

std::string_view ToString(WorkingMode mode);
// "Basic", "Standard", "Enhanced" (any case) or "0".."2"; none for anything else.
std::optional<WorkingMode> ParseWorkingMode(std::string_view text);

}  // namespace NetLib
