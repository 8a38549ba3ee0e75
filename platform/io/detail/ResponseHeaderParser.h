// Parses the header lines of HTTP responses as curl hands them over, one line at a time, and
// enforces the caps on what one response may make us hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace io::detail {

class ResponseHeaderParser {
 public:
  enum class Result {
    Continue,   // line taken
    BlockDone,  // the blank line ending a header block: Status(), Headers()... describe it
    Error,      // a cap was exceeded: ErrorText()
  };

  ResponseHeaderParser(std::size_t maxBytes, std::size_t maxCount) : m_maxBytes(maxBytes), m_maxCount(maxCount) {}

  // `line` includes its line ending. A status line ("HTTP/...") starts a new block; lines after a
  // finished block (trailers of a chunked body) count against the byte cap and are not kept.
  Result Feed(std::string_view line);

  int Status() const { return m_status; }
  const std::string& Reason() const { return m_reason; }
  const std::string& Version() const { return m_version; }
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return m_headers; }
  // The finished block's header lines, moved out (nothing reads them again until the next block).
  std::vector<std::pair<std::string, std::string>> TakeHeaders() {
    auto taken = std::move(m_headers);
    m_headers.clear();
    return taken;
  }
  bool InBlock() const { return m_inBlock; }
  const std::string& ErrorText() const { return m_error; }

 private:
  void StartBlock(std::string_view statusLine);

  const std::size_t m_maxBytes, m_maxCount;
  std::size_t m_bytes = 0;
  bool m_inBlock = false;  // a status line was seen and its block has not ended
  int m_status = 0;
  std::string m_reason, m_version, m_error;
  std::vector<std::pair<std::string, std::string>> m_headers;
};

}  // namespace io::detail
