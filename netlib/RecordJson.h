// The JSON texts of request and channel records, and the escaping every text member goes through
// (quotes, backslashes and control characters; other text, UTF-8 included, is written as it is).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netlib/ResultCode.h"

namespace NetLib {

class ChannelStatistic;

// Appends s as a JSON string body (without the quotes).
void AppendJsonEscaped(std::string& out, std::string_view s);
// Appends "s" with quotes.
void AppendJsonString(std::string& out, std::string_view s);
// Members of the JSON object or list being built at the end of out: a comma first unless out
// ends with the opening '{' or '['.
void AppendJsonKey(std::string& out, std::string_view name);  // "name":
void AppendJsonMember(std::string& out, std::string_view name, std::string_view text);
template <std::integral N>
void AppendJsonMember(std::string& out, std::string_view name, N value) {
  AppendJsonKey(out, name);
  out.append(std::to_string(value));
}
// ["a","b"] (a value: put a key or a comma before it).
void AppendJsonTextList(std::string& out, const std::vector<std::string>& items);
// Shortest text that reads back as the same double, "." as decimal point ("0.625", "1", "0").
std::string GeneralNumber(double value);

struct RequestRecordFields {
  std::string_view key, url, host, error;
  ResultCode rcode = ResultCode::Unknown;
  uint64_t messageId = 0;
  int64_t uploadBytes = 0, downloadBytes = 0;
  uint64_t responseTime = 0, processTime = 0;
};

std::string RequestRecordJson(const RequestRecordFields& f);
std::string ChannelRecordJson(const ChannelStatistic& stat);

}  // namespace NetLib
