// The JSON texts of request and channel records, and the escaping every text member goes through
// (quotes, backslashes and control characters; other text, UTF-8 included, is written as it is).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netlib/ResultCode.h"

namespace NetLib {

class ChannelStatistic;

// Appends s as a JSON string body (without the quotes).
void AppendJsonEscaped(std::string& out, std::string_view s);
// Appends "s" with quotes.
void AppendJsonString(std::string& out, std::string_view s);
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
