// What an HTTP operation of the I/O layer fails with: a kind, curl's code and text, and for a web error
// the response that came with it. End* operations throw it as `HttpException`.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace io {

struct HttpResponse;

enum class HttpErrorKind {
  Aborted,      // Abort() was called, the response stream was closed early, or the client shut down
  Resolve,      // the host name could not be resolved
  Connect,      // no connection could be made (refused, unreachable, connect timeout)
  Tls,          // TLS handshake or certificate verification failed (untrusted CA, wrong host name, ...)
  Transport,    // the connection failed after it was made: reset, closed early, body shorter than announced
  Protocol,     // the peer did not speak acceptable HTTP: garbage, header caps exceeded, bad chunking
  Web,          // an HTTP-level failure that carries the response: too many redirects, or a 4xx/5xx when
                // the request asked for errors on those (SetThrowOnHttpError)
  Usage,        // the caller broke the contract (bad URL, operation out of order, two at once)
};

std::string_view HttpErrorKindName(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  int curlCode = 0;          // CURLcode, 0 when the failure is our own (abort, caps, misuse)
  std::string message;       // curl's detailed text, or ours; never empty
  std::string url;           // the URL of the request
  std::shared_ptr<const HttpResponse> response;  // set only for kind Web

  bool CarriesResponse() const { return kind == HttpErrorKind::Web && response != nullptr; }
};

class HttpException : public std::runtime_error {
 public:
  explicit HttpException(HttpError error) : std::runtime_error(error.message), m_error(std::move(error)) {}
  const HttpError& Error() const { return m_error; }
  HttpErrorKind Kind() const { return m_error.kind; }

 private:
  HttpError m_error;
};

}  // namespace io
