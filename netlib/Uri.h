// A parsed absolute URL: scheme, host, port and the rest. Parsing goes through curl's URL parser so
// that we accept exactly what the HTTP stack will accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace NetLib {

struct Uri {
  std::string scheme;        // lower case, e.g. "https"
  std::string host;          // lower case, IPv6 without brackets
  int port = 0;              // explicit port, or the scheme's default
  bool explicitPort = false;
  std::string pathAndQuery;  // "/a/b?x=1" (at least "/")

  // Null with a reason in `error` when the text is not an absolute URL with a host.
  static std::optional<Uri> Parse(std::string_view text, std::string* error = nullptr);
  static int DefaultPort(std::string_view scheme);

  // "scheme://host[:port]" with the port only when it is not the default.
  std::string Authority() const;
  std::string BaseText() const;  // scheme://authority/
  std::string ToString() const;  // scheme://authority + pathAndQuery
  // The channel key: "{scheme}://{host}:{port}/", the port always written.
  std::string Key() const;
  // This URL's path and query on another endpoint's scheme, host and port.
  Uri WithEndpoint(const Uri& endpoint) const;
};

}  // namespace NetLib
