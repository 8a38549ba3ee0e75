#include "netlib/Uri.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace NetLib {

namespace {
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStrDeleter {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> Part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlStrDeleter> owned(raw);
  return std::string(raw);
}

bool NeedsBrackets(const std::string& host) { return host.find(':') != std::string::npos; }
}  // namespace

int Uri::DefaultPort(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

namespace {
std::optional<Uri> ParseUncached(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Uri> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail("out of memory");
  std::string owned(text);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail("Invalid URL '" + owned + "': " + curl_url_strerror(rc));
  Uri out;
  auto scheme = Part(u.get(), CURLUPART_SCHEME);
  auto host = Part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return fail("Invalid URL '" + owned + "': no host");
  out.scheme = *scheme;
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  out.host = *host;
  // Host names are case-insensitive: one spelling per host, so "LOGIC.example" and
  // "logic.example" are one channel, one lookup and one endpoint.
  std::transform(out.host.begin(), out.host.end(), out.host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') out.host = out.host.substr(1, out.host.size() - 2);
  if (auto port = Part(u.get(), CURLUPART_PORT)) {
    out.port = std::atoi(port->c_str());
    out.explicitPort = true;
  } else {
    out.port = Uri::DefaultPort(out.scheme);
  }
  if (out.explicitPort && out.port == Uri::DefaultPort(out.scheme)) out.explicitPort = false;
  out.pathAndQuery = Part(u.get(), CURLUPART_PATH).value_or("/");
  if (out.pathAndQuery.empty()) out.pathAndQuery.push_back('/');
  if (auto query = Part(u.get(), CURLUPART_QUERY)) {
    out.pathAndQuery.push_back('?');
    out.pathAndQuery.append(*query);
  }
  return out;
}

// The same few URLs are parsed again and again (every request's URL on its way through the channel
// table and into the HTTP request), and curl's URL parser costs several microseconds a call: the
// last good parses are kept per thread. The result depends on the text alone.
struct ParseMemo {
  static constexpr std::size_t kSize = 8;
  std::string text[kSize];
  Uri value[kSize];
  bool used[kSize] = {};
  std::size_t next = 0;
};
}  // namespace

std::optional<Uri> Uri::Parse(std::string_view text, std::string* error) {
  thread_local ParseMemo memo;
  for (std::size_t i = 0; i < ParseMemo::kSize; ++i) {
    if (memo.used[i] && memo.text[i] == text) return memo.value[i];
  }
  std::optional<Uri> parsed = ParseUncached(text, error);
  if (parsed && text.size() <= 2048) {
    const std::size_t slot = memo.next;
    memo.next = (memo.next + 1) % ParseMemo::kSize;
    memo.text[slot].assign(text);
    memo.value[slot] = *parsed;
    memo.used[slot] = true;
  }
  return parsed;
}

// Built with append rather than operator+: gcc 12 at -O3 reports a false -Wrestrict on chains of
// string concatenation here.
namespace {
void AppendHost(std::string& out, const std::string& host) {
  if (NeedsBrackets(host)) {
    out.push_back('[');
    out.append(host);
    out.push_back(']');
  } else {
    out.append(host);
  }
}
}  // namespace

std::string Uri::Authority() const {
  std::string out;
  AppendHost(out, host);
  if (explicitPort) {
    out.push_back(':');
    out.append(std::to_string(port));
  }
  return out;
}

std::string Uri::BaseText() const {
  std::string out = scheme;
  out.append("://");
  out.append(Authority());
  out.push_back('/');
  return out;
}

std::string Uri::ToString() const {
  std::string out = scheme;
  out.append("://");
  out.append(Authority());
  out.append(pathAndQuery);
  return out;
}

std::string Uri::Key() const {
  std::string out = scheme;
  out.append("://");
  AppendHost(out, host);
  out.push_back(':');
  out.append(std::to_string(port));
  out.push_back('/');
  return out;
}

Uri Uri::WithEndpoint(const Uri& endpoint) const {
  Uri out = endpoint;
  out.pathAndQuery = pathAndQuery;
  return out;
}

}  // namespace NetLib
