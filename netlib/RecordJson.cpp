/*
 * Builds the JSON text of request and channel records by appending to one string. Each record
 * function opens the brace, adds its members through AppendJsonMember and closes the brace itself.
 * No flag tracks commas: AppendJsonKey looks at the last character written so far, so a record has
 * to be built strictly front to back.
 */
#include "netlib/RecordJson.h"

#include <charconv>

#include "netlib/ChannelStatistic.h"

namespace NetLib {

void AppendJsonEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20 test
    // below; as unsigned it is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
}

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  AppendJsonEscaped(out, s);
  out.push_back('"');
}

void AppendJsonKey(std::string& out, std::string_view name) {
  // A finished text value ends in a quote, so one whose own last character is a brace is not
  // mistaken for an opening brace.
  if (!out.empty() && out.back() != '{' && out.back() != '[') out.push_back(',');
  AppendJsonString(out, name);
  out.push_back(':');
}

void AppendJsonMember(std::string& out, std::string_view name, std::string_view text) {
  AppendJsonKey(out, name);
  AppendJsonString(out, text);
}

void AppendJsonTextList(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    AppendJsonString(out, items[i]);
  }
  out.push_back(']');
}

std::string GeneralNumber(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}


std::string RequestRecordJson(const RequestRecordFields& f) {
  std::string out = "{";
  AppendJsonMember(out, "Key", f.key);
  AppendJsonMember(out, "Url", f.url);
  AppendJsonMember(out, "Host", f.host);
  AppendJsonMember(out, "Result", ResultCodeName(f.rcode));
  AppendJsonMember(out, "Error", f.error);
  AppendJsonMember(out, "MessageId", f.messageId);
  AppendJsonMember(out, "UploadBytes", f.uploadBytes);
  AppendJsonMember(out, "DownloadBytes", f.downloadBytes);
  AppendJsonMember(out, "ResponseTime", f.responseTime);
  AppendJsonMember(out, "ProcessTime", f.processTime);
  out.push_back('}');
  return out;
}

std::string ChannelRecordJson(const ChannelStatistic& s) {
  std::string out = "{";
  AppendJsonMember(out, "Key", s.BaseUri.BaseText());
  AppendJsonMember(out, "Count", std::to_string(s.PendingCount));
  // Widening one operand first makes the sum 64-bit. Counters of 3 and 40 give "43", in quotes
  // because it is passed as text, unlike the numbers in a request record.
  AppendJsonMember(out, "TotalSuccess", std::to_string(static_cast<uint64_t>(s.ConsecutiveSuccess) + s.TotalSuccess));
  AppendJsonMember(out, "TotalFailure", std::to_string(static_cast<uint64_t>(s.ConsecutiveFailure) + s.TotalFailure));
  AppendJsonMember(out, "Score", GeneralNumber(s.Score));
  AppendJsonMember(out, "ProcessTime", s.TotalTimeAverage);
  out.push_back('}');
  return out;
}

}  // namespace NetLib
