/*
 * Reduces an http or https URL to the lower-case scheme, host and port that identify an endpoint.
 * ParseEndpoint first searches a per-thread memo of eight URLs by exact text, which needs no lock,
 * and on a miss has ParseUncached split the URL with curl. Failures are not remembered, so a bad
 * URL is parsed again and reports its reason on each call.
 */
#include "platform/io/detail/EndpointKey.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace io::detail {

namespace {

std::optional<EndpointKey> ParseUncached(std::string_view url, std::string* error) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  auto fail = [&](std::string why) -> std::optional<EndpointKey> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!handle) return fail("out of memory");
  std::string text(url);
  // With flags 0 curl guesses no scheme: "example.com/x" fails here.
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  // curl allocates the returned string, so it is copied and freed; on failure `out` stays
  // untouched.
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK) return false;
    out = value;
    curl_free(value);
    return true;
  };
  EndpointKey key;
  std::string port;
  if (!part(CURLUPART_SCHEME, 0, key.scheme)) return fail("no scheme");
  std::transform(key.scheme.begin(), key.scheme.end(), key.scheme.begin(), ::tolower);
  if (key.scheme != "http" && key.scheme != "https") return fail("only http and https are supported");
  if (!part(CURLUPART_HOST, 0, key.host) || key.host.empty()) return fail("no host");
  if (key.host.size() > 2 && key.host.front() == '[' && key.host.back() == ']')
    key.host = key.host.substr(1, key.host.size() - 2);
  std::transform(key.host.begin(), key.host.end(), key.host.begin(), ::tolower);
  if (!part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return fail("no port");
  key.port = std::strtol(port.c_str(), nullptr, 10);
  return key;
}

// Every request parses its URL here, usually one of the few a client talks to, and curl's URL
// parser costs several microseconds a call: the last good parses are kept per thread.
struct EndpointMemo {
  static constexpr std::size_t kSize = 8;
  std::string url[kSize];
  EndpointKey key[kSize];
  bool used[kSize] = {};
  std::size_t next = 0;
};

}  // namespace

std::optional<EndpointKey> ParseEndpoint(std::string_view url, std::string* error) {
  thread_local EndpointMemo memo;
  for (std::size_t i = 0; i < EndpointMemo::kSize; ++i) {
    if (memo.used[i] && memo.url[i] == url) return memo.key[i];
  }
  std::optional<EndpointKey> key = ParseUncached(url, error);
  // The size limit bounds what the memo holds. Slots are overwritten in turn: the ninth new URL
  // replaces the first.
  if (key && url.size() <= 2048) {
    const std::size_t slot = memo.next;
    memo.next = (memo.next + 1) % EndpointMemo::kSize;
    memo.url[slot].assign(url);
    memo.key[slot] = *key;
    memo.used[slot] = true;
  }
  return key;
}

}  // namespace io::detail
