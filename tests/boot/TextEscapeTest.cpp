// Escaping outside text for the console and for JSON lines, and the JSON log file itself.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "boot/JsonLog.h"
#include "boot/core/TextEscape.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "tests/support/TempDir.h"

namespace {

// One input with its two expected forms: plain text with \xNN escapes for the console, and a
// complete JSON string literal with its quotes. The views can carry an embedded NUL when built
// with an explicit length.
struct EscapeCase {
  std::string_view in;
  std::string_view console;
  std::string_view json;
};

TEST(TextEscape, ControlCharactersAndBrokenUtf8BecomeVisible) {
  // Broken UTF-8 is handled byte by byte. The surrogate ED A0 80 gives three \xNN escapes on the
  // console and three U+FFFD characters, each EF BF BD, in JSON. Valid multi-byte text passes
  // unchanged, and the console form leaves quotes and backslashes alone.
  const EscapeCase cases[] = {
      {"plain", "plain", "\"plain\""},
      {"a\nb", "a\\x0ab", "\"a\\nb\""},
      {"\x1b[2J", "\\x1b[2J", "\"\\u001b[2J\""},
      {"q\"b\\", "q\"b\\", "\"q\\\"b\\\\\""},
      {"\x7f", "\\x7f", "\"\\u007f\""},
      {std::string_view("\0x", 2), "\\x00x", "\"\\u0000x\""},
      {"日本語", "日本語", "\"日本語\""},
      {"\xff", "\\xff", "\"\xEF\xBF\xBD\""},
      {"\xe6\x97", "\\xe6\\x97", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // truncated sequence
      {"\xc0\xaf", "\\xc0\\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(boot::EscapeControl(c.in), c.console) << c.console;
    // A new string for each case, because AppendJsonString adds to what is already there.
    std::string json;
    boot::AppendJsonString(json, c.in);
    EXPECT_EQ(json, c.json) << c.console;
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
  }
}

TEST(JsonLog, EveryLogLineBecomesOneParseableObject) {
  gorse::test::TempDir dir;
  boot::JsonLog log;
  std::string error;
  ASSERT_TRUE(log.Open(dir / "log.jsonl", &error)) << error;
  // Log's settings are static, so console output is turned back on before the test ends and other
  // tests keep theirs.
  engine::Log::SetConsoleOutput(false);
  engine::Log::SetFrame(7);
  engine::Log::Info("first \"line\"\nwith a break");
  engine::Log::Error("boom", "stack here");
  engine::Log::SetConsoleOutput(true);
  ASSERT_TRUE(log.Close(&error)) << error;
  // The line break inside the first message is escaped, so two log calls give exactly two lines.
  // The stack member appears only for the entry that has a stack.
  EXPECT_EQ(*engine::ReadFileText(dir / "log.jsonl"),
            "{\"frame\":7,\"level\":\"info\",\"text\":\"first \\\"line\\\"\\nwith a break\"}\n"
            "{\"frame\":7,\"level\":\"error\",\"text\":\"boom\",\"stack\":\"stack here\"}\n");
  EXPECT_EQ(boot::JsonLog::Format(3, engine::LogLevel::Warning, "w", ""),
            "{\"frame\":3,\"level\":\"warning\",\"text\":\"w\"}");
}

TEST(JsonLog, LinesThatCannotBeWrittenFailTheClose) {
  // /dev/full takes the open and refuses every write: the loss must be reported, not hidden.
  boot::JsonLog log;
  std::string error;
  ASSERT_TRUE(log.Open("/dev/full", &error)) << error;
  engine::Log::SetConsoleOutput(false);
  engine::Log::Info("lost");
  engine::Log::SetConsoleOutput(true);
  // Opening and logging report nothing; the lost line is counted and comes to light only when
  // Close returns false.
  EXPECT_FALSE(log.Close(&error));
  EXPECT_NE(error.find("1 line(s) could not be written"), std::string::npos) << error;
}

}  // namespace
