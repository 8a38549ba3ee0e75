// The reply builders, the request log entry and the built-in routes of the test server.
#include <strings.h>

#include <optional>

#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Rejects the whole text at the first character that is not a digit, so "50" gives 50 and "5x"
// gives the fallback.
std::size_t ParseSize(std::string_view text, std::size_t fallback) {
  if (text.empty()) return fallback;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Returns the first match, undecoded: for "/drip/9?rate=50&x=1" the key "rate" gives "50". A
// missing key and a key without a value both give an empty string, which callers turn into their
// fallback.
std::string QueryValue(std::string_view target, std::string_view key) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    // Without '=' eq is npos, so the whole pair is compared as the key.
    if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

std::string_view FaultName(Fault fault) {
  // There is no default case, so a compiler with switch warnings on can point out an enumerator
  // added without a name.
  switch (fault) {
    case Fault::None: return "None";
    case Fault::StallBeforeHeaders: return "StallBeforeHeaders";
    case Fault::StallMidBody: return "StallMidBody";
    case Fault::ResetMidBody: return "ResetMidBody";
    case Fault::ResetBeforeHeaders: return "ResetBeforeHeaders";
    case Fault::SlowDrip: return "SlowDrip";
    case Fault::ContentLengthLonger: return "ContentLengthLonger";
    case Fault::ContentLengthShorter: return "ContentLengthShorter";
    case Fault::Chunked: return "Chunked";
    case Fault::CloseAfterResponse: return "CloseAfterResponse";
    case Fault::EndlessHeaders: return "EndlessHeaders";
    case Fault::HugeHeaderLine: return "HugeHeaderLine";
    case Fault::Garbage: return "Garbage";
  }
  return "Unknown";
}

TestReply TestReply::Ok(std::string body) {
  TestReply reply;
  reply.body = std::move(body);
  return reply;
}

TestReply TestReply::Status(int status, std::string body) {
  TestReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

TestReply TestReply::Redirect(std::string location, int status) {
  TestReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// The other fault settings keep their defaults; a stall, for instance, lasts until it is released
// unless the caller sets a duration.
TestReply TestReply::WithFault(Fault fault, std::string body, std::size_t faultOffset) {
  TestReply reply;
  reply.fault = fault;
  reply.body = std::move(body);
  reply.faultOffset = faultOffset;
  return reply;
}

// Appends without replacing, so a repeated name is sent twice. Returns *this so that calls can be
// chained.
TestReply& TestReply::Header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The first match wins, ignoring case. The view points into headers and is valid only while the
// request lives; an absent header looks the same as an empty one.
std::string_view TestRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

std::string HttpTestServer::PatternBytes(std::size_t size, std::size_t offset) {
  std::string bytes(size, '\0');
  // 7 and 26 share no factor, so the pattern runs through all 26 letters before repeating:
  // positions 0, 1, 2 give 'a', 'h', 'o', and position 4 gives 28 % 26 = 2, 'c'.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (offset + i) * 7 % 26);
  return bytes;
}

// Tests the paths in turn, with numbers taken from the path and options from the query of the
// target.
TestReply HttpTestServer::StandardReply(const TestRequest& request) {
  std::string_view path = request.path;
  // nullopt means another path, while a tail that is not a number counts as 0: "/bytes/x" matches
  // and gives an empty body.
  auto arg = [&](std::string_view prefix) -> std::optional<std::size_t> {
    if (!path.starts_with(prefix)) return std::nullopt;
    return ParseSize(path.substr(prefix.size()), 0);
  };
  auto query = [&](std::string_view key, std::size_t fallback) { return ParseSize(QueryValue(request.target, key), fallback); };
  if (path == "/echo") {
    TestReply reply = TestReply::Ok(request.body);
    reply.Header("X-Method", request.method);
    if (request.chunked) reply.Header("X-Chunked", "1");
    return reply;
  }
  if (auto n = arg("/bytes/")) return TestReply::Ok(PatternBytes(*n));
  if (auto n = arg("/status/")) return TestReply::Status(static_cast<int>(*n), "status " + std::to_string(*n));
  // Counts down by one per hop: "/redirect/2" leads to "/redirect/1", then "/redirect/0", which
  // answers 200. "/redirect/0" itself does not redirect.
  if (auto n = arg("/redirect/")) return *n == 0 ? TestReply::Ok("redirected") : TestReply::Redirect("/redirect/" + std::to_string(*n - 1));
  if (path == "/loop") return TestReply::Redirect("/loop");
  if (path == "/stall-headers") return TestReply::WithFault(Fault::StallBeforeHeaders, "late");
  // Stops halfway by default: "/stall-body/100" sends 50 bytes before the stall, and "?offset=10"
  // makes that 10. SendReply clamps an offset beyond the body.
  if (auto n = arg("/stall-body/")) return TestReply::WithFault(Fault::StallMidBody, PatternBytes(*n), query("offset", *n / 2));
  if (auto n = arg("/reset-body/")) return TestReply::WithFault(Fault::ResetMidBody, PatternBytes(*n), query("offset", *n / 2));
  if (path == "/reset") return TestReply::WithFault(Fault::ResetBeforeHeaders);
  if (auto n = arg("/drip/")) {
    TestReply reply = TestReply::WithFault(Fault::SlowDrip, PatternBytes(*n));
    // The value goes on unchecked; SendReply raises a rate or chunk size of 0 to 1.
    reply.dripBytesPerSec = query("rate", 1000);
    return reply;
  }
  if (auto n = arg("/longer/")) return TestReply::WithFault(Fault::ContentLengthLonger, PatternBytes(*n));
  if (auto n = arg("/shorter/")) return TestReply::WithFault(Fault::ContentLengthShorter, PatternBytes(*n));
  if (auto n = arg("/chunked/")) {
    TestReply reply = TestReply::WithFault(Fault::Chunked, PatternBytes(*n));
    reply.chunkSize = query("chunk", 1000);
    return reply;
  }
  if (auto n = arg("/close/")) return TestReply::WithFault(Fault::CloseAfterResponse, PatternBytes(*n));
  if (path == "/endless-headers") return TestReply::WithFault(Fault::EndlessHeaders);
  if (path == "/huge-header") {
    TestReply reply = TestReply::WithFault(Fault::HugeHeaderLine, "after the huge header");
    // The fallback is the field's own default, so that size is defined only in TestReply.
    reply.hugeLineBytes = query("size", reply.hugeLineBytes);
    return reply;
  }
  if (path == "/garbage") return TestReply::WithFault(Fault::Garbage);
  return TestReply::Status(404, "no route for " + request.path);
}

}  // namespace gorse::test
