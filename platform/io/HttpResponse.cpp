/*
 * Looks up response headers by name and turns error kinds into fixed text.
 */
#include "platform/io/HttpResponse.h"

#include <strings.h>

#include "platform/io/HttpError.h"

namespace io {

std::string_view HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal sizes are required first, so "Content" does not match "Content-Type" and the
    // comparison stays inside both strings.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  // A missing header and one with an empty value look the same to the caller.
  return {};
}

std::string_view HttpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Aborted: return "Aborted";
    case HttpErrorKind::Resolve: return "Resolve";
    case HttpErrorKind::Connect: return "Connect";
    case HttpErrorKind::Tls: return "Tls";
    case HttpErrorKind::Transport: return "Transport";
    case HttpErrorKind::Protocol: return "Protocol";
    case HttpErrorKind::Web: return "Web";
    case HttpErrorKind::Usage: return "Usage";
  }
  // Reached only by a value outside the enumerators.
  return "Unknown";
}

}  // namespace io
