// Which kind of HTTP failure a curl result code is.
#pragma once

#include <curl/curl.h>

#include "platform/io/HttpError.h"

namespace io::detail {

HttpErrorKind CurlErrorKind(CURLcode code);

}  // namespace io::detail
