#include "netlib/RecordJson.h"

#include <charconv>

#include "netlib/ChannelStatistic.h"

namespace NetLib {

void AppendJsonEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : s) {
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

std::string GeneralNumber(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

namespace {
void Member(std::string& out, std::string_view name, std::string_view text) {
  if (out.size() > 1) out.push_back(',');
  AppendJsonString(out, name);
  out.push_back(':');
  AppendJsonString(out, text);
}
template <typename N>
void Number(std::string& out, std::string_view name, N n) {
  out.push_back(',');
  AppendJsonString(out, name);
  out.push_back(':');
  out.append(std::to_string(n));
}
}  // namespace

std::string RequestRecordJson(const RequestRecordFields& f) {
  std::string out = "{";
  Member(out, "Key", f.key);
  Member(out, "Url", f.url);
  Member(out, "Host", f.host);
  Member(out, "Result", ResultCodeName(f.rcode));
  Member(out, "Error", f.error);
  Number(out, "MessageId", f.messageId);
  Number(out, "UploadBytes", f.uploadBytes);
  Number(out, "DownloadBytes", f.downloadBytes);
  Number(out, "ResponseTime", f.responseTime);
  Number(out, "ProcessTime", f.processTime);
  out.push_back('}');
  return out;
}

std::string ChannelRecordJson(const ChannelStatistic& s) {
  std::string out = "{";
  Member(out, "Key", s.BaseUri.BaseText());
  Member(out, "Count", std::to_string(s.PendingCount));
  Member(out, "TotalSuccess", std::to_string(static_cast<uint64_t>(s.ConsecutiveSuccess) + s.TotalSuccess));
  Member(out, "TotalFailure", std::to_string(static_cast<uint64_t>(s.ConsecutiveFailure) + s.TotalFailure));
  Member(out, "Score", GeneralNumber(s.Score));
  Number(out, "ProcessTime", s.TotalTimeAverage);
  out.push_back('}');
  return out;
}

}  // namespace NetLib
