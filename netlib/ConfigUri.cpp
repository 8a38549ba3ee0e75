/*
 * Ranks how well one config URL can replace another, and converts working modes to and from text.
 */
#include "netlib/ConfigUri.h"

#include "netlib/HeaderList.h"

namespace NetLib {

namespace {
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}
}  // namespace

int ConfigUri::Similarity(const ConfigUri& other) const {
  const bool sameScheme = EqualsNoCase(BaseUri.scheme, other.BaseUri.scheme);
  const bool samePort = BaseUri.port == other.BaseUri.port;
  if (sameScheme) return samePort ? 4 : 3;
  if (!samePort) return 0;
  // The prefix test runs both ways, so http and https on one port give 2 whichever side asks.
  const bool related = StartsWithNoCase(BaseUri.scheme, other.BaseUri.scheme) ||
                       StartsWithNoCase(other.BaseUri.scheme, BaseUri.scheme);
  return related ? 2 : 1;
}

std::string_view ToString(WorkingMode mode) {
  switch (mode) {
    case WorkingMode::Basic: return "Basic";
    case WorkingMode::Standard: return "Standard";
    case WorkingMode::Enhanced: return "Enhanced";
  }
  return "Unknown";
}

std::optional<WorkingMode> ParseWorkingMode(std::string_view text) {
  // Names are matched through ToString, so parsing and printing share one spelling.
  for (WorkingMode m : {WorkingMode::Basic, WorkingMode::Standard, WorkingMode::Enhanced}) {
    if (EqualsNoCase(text, ToString(m))) return m;
  }
  // Exactly one digit is accepted; "3" and "01" both give nullopt.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '2') return static_cast<WorkingMode>(text[0] - '0');
  return std::nullopt;
}

}  // namespace NetLib
