// The curl options of one transfer: method and body framing, headers, redirects, TLS, connect-to.
#include <strings.h>

#include <algorithm>

#include "platform/io/detail/CurlError.h"
#include "platform/io/detail/CurlMulti.h"
#include "platform/io/detail/Transfer.h"

namespace io::detail {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

namespace {

// How a request goes on the wire, as far as curl's options are concerned.
enum class Shape : uint32_t { Body = 1, Head = 2, Get = 3, EmptyFields = 4, Custom = 5 };

}  // namespace

// The options split in two: those of the request's profile (shape, redirects, keep-alive and the
// client's fixed options), which a pooled handle keeps from a transfer of the same profile, and
// those of this request (URL, headers, range, connect-to, pointers to this transfer), set every
// time. A handle of another profile is reset first, so no option of an earlier request survives.
bool Transfer::Configure(HttpError& error) {
  CURL* e = m_easy.get();
  const HttpClientOptions& options = m_multi->Options();
  std::lock_guard lock(m_mutex);  // the configuration fields are settled, but Abort may still race
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
  };
  auto hasHeader = [&](std::string_view name) {
    return std::any_of(m_headers.begin(), m_headers.end(), [&](const auto& h) { return EqualsNoCase(h.first, name); });
  };
  const bool isGet = m_method == "GET", isHead = m_method == "HEAD", isPost = m_method == "POST";
  Shape shape = Shape::Custom;
  if (m_withBody) shape = Shape::Body;
  else if (isHead) shape = Shape::Head;
  else if (isGet) shape = Shape::Get;
  else if (m_contentLength == 0 || isPost || m_method == "PUT" || m_method == "PATCH") shape = Shape::EmptyFields;
  const uint32_t profile = static_cast<uint32_t>(shape) | (m_followRedirects ? 8u : 0u) | (m_keepAlive ? 0u : 16u);

  if (profile != m_easyProfile) {
    if (m_easyProfile != 0) curl_easy_reset(e);
    m_easyProfile = 0;
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_PROXY, "");  // no proxy from the environment: requests go where the caller says
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_TCP_NODELAY, options.tcpNoDelay ? 1L : 0L);
    set(CURLOPT_ACCEPT_ENCODING, options.acceptEncoding.empty() ? nullptr : options.acceptEncoding.c_str());
    set(CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) set(CURLOPT_CAINFO, options.caFile.c_str());
    if (options.connectTimeoutMs > 0) set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    set(CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk);
    set(CURLOPT_WRITEFUNCTION, &Transfer::WriteThunk);
    set(CURLOPT_PREREQFUNCTION, &Transfer::PrereqThunk);
    if (!m_keepAlive) set(CURLOPT_FORBID_REUSE, 1L);
    switch (shape) {
      case Shape::Body:
        set(CURLOPT_POST, 1L);
        set(CURLOPT_READFUNCTION, &Transfer::ReadThunk);
        break;
      case Shape::Head:
        set(CURLOPT_NOBODY, 1L);
        break;
      case Shape::Get:
        set(CURLOPT_HTTPGET, 1L);
        break;
      case Shape::EmptyFields:
        set(CURLOPT_POSTFIELDS, "");
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        break;
      case Shape::Custom:
        break;
    }
  }

  set(CURLOPT_URL, m_url.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_ERRORBUFFER, m_errorBuffer);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  set(CURLOPT_RANGE, m_range.empty() ? nullptr : m_range.c_str());
  const bool customMethod = shape == Shape::Custom || ((shape == Shape::Body || shape == Shape::EmptyFields) && !isPost);
  set(CURLOPT_CUSTOMREQUEST, customMethod ? m_method.c_str() : nullptr);
  if (shape == Shape::Body) {
    set(CURLOPT_READDATA, static_cast<void*>(this));
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_contentLength));
  }

  curl_slist* list = nullptr;
  auto append = [&](const char* line) {
    if (curl_slist* next = curl_slist_append(list, line)) list = next;
    else rc = CURLE_OUT_OF_MEMORY;
  };
  std::string line;  // one buffer for every line: curl copies each
  for (const auto& [name, value] : m_headers) {
    line.assign(name).append(value.empty() ? ":" : ": ").append(value);
    append(line.c_str());
  }
  // curl adds its 100-continue only to a request with a body; for the others the header to turn
  // it off would only be one more line curl checks on every lookup of a header.
  if (m_withBody && !options.expect100Continue && !hasHeader("Expect")) append("Expect:");
  if (m_withBody && m_contentLength < 0 && !hasHeader("Transfer-Encoding")) append("Transfer-Encoding: chunked");
  if (!m_keepAlive && !hasHeader("Connection")) append("Connection: close");
  m_headerList.reset(list);
  set(CURLOPT_HTTPHEADER, m_headerList.get());

  // A connect-to address that is the URL's own host (a lookup of an address literal) changes
  // nothing about where curl connects; curl would only parse the mapping again for every request.
  if (!m_connectTo.empty() && m_connectTo != m_endpoint.host) {
    std::string address = m_connectTo.find(':') != std::string::npos ? "[" + m_connectTo + "]" : m_connectTo;
    std::string host = m_endpoint.host.find(':') != std::string::npos ? "[" + m_endpoint.host + "]" : m_endpoint.host;
    std::string port = std::to_string(m_endpoint.port);
    m_connectToList.reset(curl_slist_append(nullptr, (host + ":" + port + ":" + address + ":" + port).c_str()));
    set(CURLOPT_CONNECT_TO, m_connectToList.get());
  } else {
    set(CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
  }
  if (rc != CURLE_OK) {
    // Whatever was set before the refusal is unknown to the next user: the handle goes back reset.
    m_easyProfile = 0;
    curl_easy_reset(e);
    error = MakeError(CurlErrorKind(rc), std::string("Could not configure the request: ") + curl_easy_strerror(rc), rc);
    return false;
  }
  m_easyProfile = profile;
  return true;
}

}  // namespace io::detail
