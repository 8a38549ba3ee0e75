/*
 * Maps each result code to its fixed text; the views point at string literals and never dangle.
 */
#include "netlib/ResultCode.h"

namespace NetLib {

std::string_view ResultCodeName(ResultCode code) {
  switch (code) {
    case ResultCode::Succeeded: return "Succeeded";
    case ResultCode::Not2xx: return "Not2xx";
    case ResultCode::Abort: return "Abort";
    case ResultCode::Timeout: return "Timeout";
    case ResultCode::Unavailable: return "Unavailable";
    case ResultCode::Except: return "Except";
    case ResultCode::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumerators.
  return "Unknown";
}

}  // namespace NetLib
