// Scheme, lower-case host and port of a URL: what connections are pooled and closed by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace io::detail {

struct EndpointKey {
  std::string scheme, host;  // host without IPv6 brackets
  long port = 0;             // the scheme's default when the URL has none
  bool operator==(const EndpointKey&) const = default;
};

// nullopt (with the reason in `error`) unless `url` is an absolute http or https URL.
std::optional<EndpointKey> ParseEndpoint(std::string_view url, std::string* error = nullptr);

}  // namespace io::detail
