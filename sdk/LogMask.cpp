// Masking of SDK data for the log.
#include "sdk/LogMask.h"

#include <fmt/format.h>

namespace Tandem {

std::string MaskEmail(std::string_view email) {
  size_t at = email.rfind('@');
  if (at == std::string_view::npos || at == 0) return email.empty() ? std::string() : std::string("***");
  // The first character and the domain stay readable for support; the rest of the name goes.
  size_t first = 1;
  while (first < at && (static_cast<unsigned char>(email[first]) & 0xC0) == 0x80) ++first;
  return std::string(email.substr(0, first)) + "***" + std::string(Clip(email.substr(at), 128));
}

std::string OmitRaw(std::string_view raw) { return fmt::format("<raw response omitted, {} bytes>", raw.size()); }

std::string Clip(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes)", text.substr(0, cut), text.size());
}

}  // namespace Tandem
