// The bare-curl side of the HTTP benchmarks: one easy handle set up to do the same HTTP work as a
// GET through the network client (same request line and headers, same keep-alive, the response's
// status line, headers and body kept), so that the ratios compare like with like.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

namespace bench_http {

// What one exchange leaves behind, as the client keeps it: every header line and the body.
struct BareResponse {
  std::vector<std::string> headers;
  std::string body;
  void Clear() {
    headers.clear();
    body.clear();
  }
};

inline size_t KeepHeader(char* data, size_t size, size_t n, void* into) {
  auto& r = *static_cast<BareResponse*>(into);
  const size_t length = size * n;
  // A new block (a redirect's, or a 1xx) starts with its status line: keep only the final one.
  if (length >= 5 && std::string_view(data, 5) == "HTTP/") r.headers.clear();
  r.headers.emplace_back(data, length);
  return length;
}

inline size_t KeepBody(char* data, size_t size, size_t n, void* into) {
  static_cast<BareResponse*>(into)->body.append(data, size * n);
  return size * n;
}

// The options the client sets for a GET: HTTP/1.1 to http(s) only, no proxy, no signals, no
// Nagle delay, redirects followed (10 at most), deflate offered and decoded, and its
// Content-Type header. `headers` must outlive the handle's use (curl_slist_free_all it after).
inline curl_slist* ConfigureLikeClient(CURL* e, const std::string& url, BareResponse& response) {
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "deflate");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, KeepHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(&response));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, KeepBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(&response));
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  return headers;
}

}  // namespace bench_http
