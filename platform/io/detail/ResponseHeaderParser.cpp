/*
 * Collects the status line and headers of one response block at a time. Feed returns Continue
 * until a blank line ends the block or a cap is exceeded. Each status line starts over, so after
 * an interim answer or a redirect only the latest block is held.
 */
#include "platform/io/detail/ResponseHeaderParser.h"

#include <charconv>

namespace io::detail {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

void ResponseHeaderParser::StartBlock(std::string_view statusLine) {
  m_inBlock = true;
  m_bytes = statusLine.size();
  m_headers.clear();
  m_status = 0;
  m_reason.clear();
  // "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", status 404 and reason "Not Found"; "HTTP/2
  // 200" has no second space and leaves the reason empty.
  std::string_view rest = Trim(statusLine);
  size_t space = rest.find(' ');
  m_version = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : Trim(rest.substr(space + 1));
  space = rest.find(' ');
  std::string_view code = rest.substr(0, space);
  int value = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // The whole token must be a number: "20x" leaves the status at 0.
  if (ec == std::errc() && end == code.data() + code.size() && value >= 0 && value <= 999) m_status = value;
  if (space != std::string_view::npos) m_reason = Trim(rest.substr(space + 1));
}

ResponseHeaderParser::Result ResponseHeaderParser::Feed(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    StartBlock(line);
    return m_bytes > m_maxBytes ? (m_error = "Response headers exceed " + std::to_string(m_maxBytes) + " bytes", Result::Error)
                                : Result::Continue;
  }
  // Counted before the block check, so trailers add to the total of the block before them.
  m_bytes += line.size();
  if (m_bytes > m_maxBytes) {
    m_error = "Response headers exceed " + std::to_string(m_maxBytes) + " bytes";
    return Result::Error;
  }
  if (!m_inBlock) return Result::Continue;  // trailers, or lines before any status line
  std::string_view content = line;
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
  if (content.empty()) {
    m_inBlock = false;
    return Result::BlockDone;
  }
  // Folded lines add to the bytes but not to the header count.
  if ((content.front() == ' ' || content.front() == '\t') && !m_headers.empty()) {
    // An obsolete folded continuation of the previous header.
    m_headers.back().second += ' ';
    m_headers.back().second += Trim(content);
    return Result::Continue;
  }
  if (m_headers.size() >= m_maxCount) {
    m_error = "Response has more than " + std::to_string(m_maxCount) + " header lines";
    return Result::Error;
  }
  if (size_t colon = content.find(':'); colon != std::string_view::npos)
    m_headers.emplace_back(std::string(Trim(content.substr(0, colon))), std::string(Trim(content.substr(colon + 1))));
  return Result::Continue;
}

}  // namespace io::detail
