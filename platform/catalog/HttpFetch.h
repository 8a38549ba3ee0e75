// A whole small body over HTTP(S) through platform/io (catalogue and hash files, images):
// GET, cap the body, fail a stalled exchange, hand the result to a callback on an I/O thread.
#pragma once
// Standard headers before asio (see BundleDownload.h: asio's handler allocation follows them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>

#include "platform/io/HttpClient.h"

namespace catalog {

struct FetchResult {
  bool ok = false;       // status 200 and the whole body within the cap
  int status = 0;
  std::string body;
  std::string error;     // why not ok: transport text, "HTTP 404", "body larger than N bytes"
  std::vector<std::pair<std::string, std::string>> headers;  // of the 200 response, as sent
  int64_t contentLength = -1;                                  // the announced length, -1 if none
};

struct FetchOptions {
  size_t maxBytes = 0;
  // A fetch that receives nothing for this long fails ("stalled"); 0 waits as long as the
  // transport does. Needs `timers`, the context the stall check runs on.
  int stallTimeoutMs = 0;
  asio::io_context* timers = nullptr;
};

// Starts the GET; `done` runs exactly once on an I/O thread (or inside this call for a bad URL).
// The caller keeps the returned handle until `done` ran: dropping it ends the exchange, and
// `done` is then not called.
class FetchHandle {
 public:
  virtual ~FetchHandle() = default;
  virtual void Abort() = 0;
};
std::shared_ptr<FetchHandle> FetchWhole(io::HttpClient& client, const std::string& url, FetchOptions options,
                                        std::function<void(FetchResult)> done);
inline std::shared_ptr<FetchHandle> FetchWhole(io::HttpClient& client, const std::string& url, size_t maxBytes,
                                               std::function<void(FetchResult)> done) {
  return FetchWhole(client, url, FetchOptions{maxBytes, 0, nullptr}, std::move(done));
}

}  // namespace catalog
