/*
 * Sorts curl's result codes into the coarser HttpErrorKind groups with one stateless switch, so
 * any thread may call it.
 */
#include "platform/io/detail/CurlError.h"

namespace io::detail {

HttpErrorKind CurlErrorKind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorKind::Resolve;
    case CURLE_COULDNT_CONNECT:
    // curl gives this same code whichever phase ran out of time, so a timeout while waiting for
    // the response also maps to Connect.
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorKind::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Web;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_RANGE_ERROR:
      return HttpErrorKind::Protocol;
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return HttpErrorKind::Usage;
    default:
      // Takes every code not listed, such as CURLE_RECV_ERROR, but also CURLE_OK and the
      // CURLE_ABORTED_BY_CALLBACK that CurlMulti hands to OnDone, so success and aborts must be
      // told apart before calling.
      return HttpErrorKind::Transport;
  }
}

}  // namespace io::detail
