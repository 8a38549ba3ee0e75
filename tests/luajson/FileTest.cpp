// json.load and json.dump on real files: round trips, byte-order marks, parse errors, argument
// errors, and a failed dump that leaves the previous file intact.
#include "tests/luajson/LuaJsonFixture.h"

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"

namespace luajson_test {
namespace {

class LuaJsonFileTest : public LuaJsonTest {
 protected:
  // The base constructor has already opened the state and m_dir is already built when this body
  // runs, so both can be used here. DIR ends in a slash so that snippets can append a bare file
  // name.
  LuaJsonFileTest() {
    lua_pushstring(L(), (m_dir.path().string() + "/").c_str());
    lua_setglobal(L(), "DIR");
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // Binary mode keeps the bytes exact, and the temporary stream closes at the end of the
  // statement, so the content is on disk before a snippet opens the file.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // A file that cannot be opened reads as an empty string, so a comparison with expected content
  // also catches a missing file.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

 private:
  gorse::test::TempDir m_dir;
};

TEST_F(LuaJsonFileTest, DumpThenLoadRoundTrips) {
  // The empty array is there for its mark: the file must say [], and loading must mark the table
  // again, because an unmarked empty table would encode as {} in the check below.
  EXPECT_EQ(Run("return json.dump({b = {1, 2.5, 'x'}, a = json.null, e = json.array()}, DIR .. 'out.json', {sort_keys = true})"),
            "true");
  EXPECT_EQ(Read("out.json"), R"({"a":null,"b":[1,2.5,"x"],"e":[]})");
  EXPECT_EQ(Run("local t = json.load(DIR .. 'out.json') return t.a == json.null, t.b[2], json.encode(t.e)"),
            "true|2.5|[]");

  EXPECT_EQ(Run("return json.dump({a = {1}}, DIR .. 'pretty.json', {pretty = true})"), "true");
  EXPECT_EQ(Read("pretty.json"), "{\n    \"a\": [\n        1\n    ]\n}");

  // The root need not be a table; a bare string is a complete document and loads back as a string.
  EXPECT_EQ(Run("return json.dump('plain', DIR .. 'plain.json'), json.load(DIR .. 'plain.json')"), "true|plain");
  EXPECT_EQ(Run("return json.dump({['zh-Hant'] = '我能吞下玻璃而不傷身體。'}, DIR .. 'u.json')"), "true");
  EXPECT_EQ(Read("u.json"), "{\"zh-Hant\":\"我能吞下玻璃而不傷身體。\"}");
}

TEST_F(LuaJsonFileTest, LoadsTextWithAByteOrderMarkAndReportsParseErrors) {
  Write("bom.json", "\xEF\xBB\xBF{\"a\":[1,2]}");
  Write("bad.json", "\xEF\xBB\xBF{\"a\":b}");
  Write("empty.json", "");
  Write("trailing.json", "[1]\n[2]\n");
  const Case cases[] = {
      {"return #json.load(DIR .. 'bom.json').a", "2"},
      // Offsets count from the start of the file, mark included.
      {"return json.load(DIR .. 'bad.json')", "nil|Invalid value. (8)"},
      {"return json.load(DIR .. 'empty.json')", "nil|The document is empty. (0)"},
      {"return json.load(DIR .. 'trailing.json')", "nil|The document root must not be followed by other values. (4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// Wrong arguments and files that cannot be opened raise, unlike malformed content, which load
// reports through its return values.
TEST_F(LuaJsonFileTest, RaisesForBadArgumentsAndUnreadableFiles) {
  const std::string missing = Path("missing.json");
  const Case cases[] = {
      {"return json.dump({}, nil, {})", "error: test:1: bad argument #2 to 'dump' (string expected, got nil)"},
      {"return json.dump({}, DIR .. 'x.json', 1)", "error: test:1: bad argument #3 to 'dump' (table expected, got number)"},
      {"return json.dump()", "error: test:1: bad argument #1 to 'dump' (value expected)"},
      {"return json.load()", "error: test:1: bad argument #1 to 'load' (string expected, got no value)"},
      {"return json.load({})", "error: test:1: bad argument #1 to 'load' (string expected, got table)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
  // This check stays out of the table because its expected text depends on the temporary directory
  // and is built at run time, while Case holds plain pointers that would outlive such a temporary
  // string.
  EXPECT_EQ(Run("return json.load(DIR .. 'missing.json')"),
            "error: test:1: json.load: cannot open " + missing + ": No such file or directory");
}

// Where json.encode raises, dump returns false and the message, without the "test:1:" position.
// The members of the first table have no fixed order, so ok may be encoded before f fails; even
// then no part of the new text may reach the file.
TEST_F(LuaJsonFileTest, FailedDumpLeavesThePreviousFile) {
  Write("keep.json", "{\"old\":true}");
  EXPECT_EQ(Run("return json.dump({ok = 1, f = print}, DIR .. 'keep.json')"),
            "false|json.dump: unsupported value type 'function' at $.f");
  EXPECT_EQ(Run("local t = {} t.self = t return json.dump(t, DIR .. 'keep.json')"),
            "false|json.dump: reference cycle (the table already being encoded at $) at $.self");
  EXPECT_EQ(Read("keep.json"), "{\"old\":true}");

  const std::string result = Run("return json.dump({1}, DIR .. 'no/such/dir/x.json')");
  // rfind with position 0 is a prefix test. The wording after the prefix can vary with the system,
  // so only the prefix and the path are checked.
  EXPECT_EQ(result.rfind("false|json.dump: ", 0), 0u) << result;
  EXPECT_NE(result.find("no/such/dir/x.json"), std::string::npos) << result;
}

}  // namespace
}  // namespace luajson_test
