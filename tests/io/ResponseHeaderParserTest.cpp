// The response header parser on its own: status lines, folding, blocks in a row, trailers, caps.
#include <gtest/gtest.h>

#include "platform/io/detail/ResponseHeaderParser.h"

namespace io::detail {
namespace {

using Result = ResponseHeaderParser::Result;

// A status that is not a plain three-digit number is reported as 0 without an error: 2x0 and 99999
// both give 0 while their reason text is kept. A missing reason or status leaves the reason empty.
TEST(ResponseHeaderParserTest, StatusLines) {
  struct Case {
    const char* line;
    int status;
    const char* reason;
    const char* version;
  };
  for (Case c : {Case{"HTTP/1.1 200 OK\r\n", 200, "OK", "HTTP/1.1"}, Case{"HTTP/1.1 404 Not Found\r\n", 404, "Not Found", "HTTP/1.1"},
                 Case{"HTTP/1.0 503\r\n", 503, "", "HTTP/1.0"}, Case{"HTTP/1.1 2x0 Bad\r\n", 0, "Bad", "HTTP/1.1"},
                 Case{"HTTP/1.1 99999 Big\r\n", 0, "Big", "HTTP/1.1"}, Case{"HTTP/1.1\r\n", 0, "", "HTTP/1.1"}}) {
    SCOPED_TRACE(c.line);
    ResponseHeaderParser parser(1024, 10);
    EXPECT_EQ(parser.Feed(c.line), Result::Continue);
    // The blank line closes the block, and the parsed status line is read after that.
    EXPECT_EQ(parser.Feed("\r\n"), Result::BlockDone);
    EXPECT_EQ(parser.Status(), c.status);
    EXPECT_EQ(parser.Reason(), c.reason);
    EXPECT_EQ(parser.Version(), c.version);
  }
}

TEST(ResponseHeaderParserTest, HeadersTrimmedFoldedAndInOrder) {
  ResponseHeaderParser parser(1024, 10);
  // Covers the odd shapes: spaces around a value, a line starting with a tab that continues the
  // previous value, a line without a colon, and a name with no value.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/plain \r\n", "X-Long: one\r\n", "\t two\r\n",
                           "no colon here\r\n", "Empty:\r\n"})
    ASSERT_EQ(parser.Feed(line), Result::Continue) << line;
  ASSERT_EQ(parser.Feed("\r\n"), Result::BlockDone);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The folded line is joined with a single space, the line without a colon is dropped without an
  // error, and the empty value is kept.
  EXPECT_EQ(parser.Headers(), (Headers{{"Content-Type", "text/plain"}, {"X-Long", "one two"}, {"Empty", ""}}));
}

TEST(ResponseHeaderParserTest, EachBlockStartsAfresh) {
  // The cap of two header lines applies per block: the three blocks hold 0, 2 and 1, so a count
  // carried over would fail at B.
  ResponseHeaderParser parser(100, 2);
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "A: 1\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n", "B: 2\r\n"})
    ASSERT_NE(parser.Feed(line), Result::Error) << line;
  ASSERT_EQ(parser.Feed("\r\n"), Result::BlockDone);
  EXPECT_EQ(parser.Status(), 200);
  ASSERT_EQ(parser.Headers().size(), 1u);
}

TEST(ResponseHeaderParserTest, CapsOnBytesCountAndTrailers) {
  // The status line counts too: 17 + 17 = 34 bytes fit into 40, and another 17 make 51.
  ResponseHeaderParser bytes(40, 100);
  EXPECT_EQ(bytes.Feed("HTTP/1.1 200 OK\r\n"), Result::Continue);
  EXPECT_EQ(bytes.Feed("X-A: 0123456789\r\n"), Result::Continue);
  EXPECT_EQ(bytes.Feed("X-B: 0123456789\r\n"), Result::Error);
  EXPECT_EQ(bytes.ErrorText(), "Response headers exceed 40 bytes");

  // Here the status line is not counted: A and B fill the limit of two, and C exceeds it.
  ResponseHeaderParser count(1000, 2);
  EXPECT_EQ(count.Feed("HTTP/1.1 200 OK\r\n"), Result::Continue);
  EXPECT_EQ(count.Feed("A: 1\r\n"), Result::Continue);
  EXPECT_EQ(count.Feed("B: 2\r\n"), Result::Continue);
  EXPECT_EQ(count.Feed("C: 3\r\n"), Result::Error);
  EXPECT_EQ(count.ErrorText(), "Response has more than 2 header lines");

  // Trailers draw on the same budget as the block before them: 17 + 2 + 8 = 27 bytes fit, and 23
  // more make 50. The two trailers alone would be 31, under the cap.
  ResponseHeaderParser trailers(40, 100);
  EXPECT_EQ(trailers.Feed("HTTP/1.1 200 OK\r\n"), Result::Continue);
  EXPECT_EQ(trailers.Feed("\r\n"), Result::BlockDone);
  EXPECT_EQ(trailers.Feed("X-T: 1\r\n"), Result::Continue);
  EXPECT_EQ(trailers.Feed("X-Trailer: 0123456789\r\n"), Result::Error);
  // A trailer that was accepted still does not show up among the headers.
  EXPECT_TRUE(trailers.Headers().empty());
}

}  // namespace
}  // namespace io::detail
