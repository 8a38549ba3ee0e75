/*
 * Puts the public client in front of one shared curl driver, CurlMulti, which runs on an IoPool or
 * on an EventLoop depending on the constructor. CreateRequest checks its input, then builds a
 * Transfer that is given the shared driver and wraps it in the HttpRequest the caller owns. The
 * remaining calls go straight to the driver.
 */
#include "platform/io/HttpClient.h"

#include "platform/io/BlockPool.h"
#include "platform/io/detail/CurlMulti.h"

namespace io {

// m_options is declared before m_multi, so it is filled first; the driver must be given the
// member, because the parameter has been moved from by then.
HttpClient::HttpClient(IoPool& pool, HttpClientOptions options)
    : m_options(std::move(options)), m_multi(std::make_shared<detail::CurlMulti>(pool, m_options)) {}

HttpClient::HttpClient(EventLoop& loop, HttpClientOptions options)
    : m_options(std::move(options)), m_multi(std::make_shared<detail::CurlMulti>(loop, m_options)) {}

// Dropping m_multi alone might not end anything, since transfers were handed the same shared
// pointer. After Close() this is a second Shutdown on the same driver.
HttpClient::~HttpClient() { m_multi->Shutdown(); }

void HttpClient::Close() { m_multi->Shutdown(); }

std::unique_ptr<HttpRequest> HttpClient::CreateRequest(std::string_view method, std::string_view url) {
  std::string why;
  // On failure the optional is empty and `why` supplies the end of the exception's message.
  auto endpoint = detail::ParseEndpoint(url, &why);
  if (!endpoint)
    throw HttpException(HttpError{HttpErrorKind::Usage, 0, "Invalid URL '" + std::string(url) + "': " + why, std::string(url), nullptr});
  // A blank or line break would break up the request line, so "GET /x" is refused as a method.
  if (method.empty() || method.find_first_of(" \r\n\t") != std::string_view::npos)
    throw HttpException(HttpError{HttpErrorKind::Usage, 0, "Invalid HTTP method '" + std::string(method) + "'", std::string(url), nullptr});
  // One per request and too big for malloc's per-thread cache: from a pool (a client with many
  // requests in flight keeps up to that many).
  auto transfer = std::allocate_shared<detail::Transfer>(PoolAllocator<detail::Transfer, 32>{}, m_multi, std::string(method),
                                                         std::string(url), std::move(*endpoint));
  return std::make_unique<HttpRequest>(std::move(transfer));
}

void HttpClient::CloseConnections(std::string_view url) {
  // A URL that does not parse is ignored here, whereas CreateRequest throws for it.
  if (auto endpoint = detail::ParseEndpoint(url)) m_multi->CloseConnections(std::move(*endpoint));
}

// No endpoint stands for all of them.
void HttpClient::CloseAllConnections() { m_multi->CloseConnections(std::nullopt); }

HttpClientStats HttpClient::Stats() const { return m_multi->Stats(); }

}  // namespace io
