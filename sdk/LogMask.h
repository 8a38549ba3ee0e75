// What SDK data may appear in the log (which is forwarded to crash-log breadcrumbs): raw SDK
// responses never (they carry the access token), e-mail addresses masked, long texts clipped.
#pragma once

#include <string>
#include <string_view>

namespace Tandem {

// "p***@example.com"; text without '@' becomes "***".
std::string MaskEmail(std::string_view email);
// "<raw response omitted, N bytes>".
std::string OmitRaw(std::string_view raw);
// At most maxBytes of text (cut on a UTF-8 boundary) plus "… (N bytes)" when longer.
std::string Clip(std::string_view text, size_t maxBytes = 512);

}  // namespace Tandem
