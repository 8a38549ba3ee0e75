// Arbitrary bytes as an SDK scenario file (`gorse run --sdk-scenario`): the parse gives a
// scenario or a message naming what is wrong, never a crash; what it accepts stays within the
// caps (entries, frames, thread names).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/services/Scenario.h"

namespace {

void Check(const services::Timing& t) {
  if (t.afterFrames < 0 || t.afterFrames > services::kScenarioMaxFrames) std::abort();
  if (t.thread.empty() || t.thread.size() > 32) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  services::Scenario s;
  std::string error;
  if (!services::ParseScenario(std::string_view(reinterpret_cast<const char*>(data), size), s, "fuzz", &error)) {
    if (error.rfind("sdk scenario ", 0) != 0) std::abort();
    return 0;
  }
  if (s.logins.size() > services::kScenarioMaxEntries || s.shows.size() > services::kScenarioMaxEntries ||
      s.referrers.size() > services::kScenarioMaxEntries)
    std::abort();
  for (const auto& l : s.logins) {
    Check(l.timing);
    Check(l.profile.timing);
  }
  for (const auto& show : s.shows)
    for (const auto& step : show) Check(step.timing);
  if (s.availability)
    for (const auto& step : *s.availability) Check(step.timing);
  for (const auto& r : s.referrers) Check(r.timing);
  return 0;
}
