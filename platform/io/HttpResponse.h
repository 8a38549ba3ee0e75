// The status line and headers of one HTTP response as the I/O layer received them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace io {

struct HttpResponse {
  int status = 0;                 // e.g. 200; of the final response after redirects
  std::string reason;             // status description as sent ("OK", "Not Found"); may be empty
  std::string httpVersion;        // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  int64_t contentLength = -1;     // the Content-Length header, -1 when absent or invalid
  std::string effectiveUrl;       // the URL that answered (differs from the request's after redirects)
  int redirects = 0;              // redirects followed to get here

  // The first header of that name (compared without case), or an empty view.
  std::string_view Header(std::string_view name) const;
};

}  // namespace io
