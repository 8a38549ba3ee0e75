// A whole small body over HTTP(S) through platform/io (catalogue and hash files, images):
// GET, cap the body, hand the result to a callback on an I/O thread.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/io/HttpClient.h"

namespace catalog {

struct FetchResult {
  bool ok = false;       // status 200 and the whole body within the cap
  int status = 0;
  std::string body;
  std::string error;     // why not ok: transport text, "HTTP 404", "body larger than N bytes"
};

// Starts the GET; `done` runs exactly once on an I/O thread (or inside this call for a bad URL).
// The caller keeps the returned handle until `done` ran: dropping it ends the exchange, and
// `done` is then not called.
class FetchHandle {
 public:
  virtual ~FetchHandle() = default;
  virtual void Abort() = 0;
};
std::shared_ptr<FetchHandle> FetchWhole(io::HttpClient& client, const std::string& url, size_t maxBytes,
                                        std::function<void(FetchResult)> done);

}  // namespace catalog
