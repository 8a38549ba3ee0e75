// The host's one JSON parse: results, the nesting cap at its edge, hostile depth far past it
// (iterative, so no stack overflow), NaN/Infinity only when asked, and errors naming the source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "platform/engine/JsonParse.h"

namespace {

// A depth of 3 gives "[[[]]]", so a depth equal to the cap is the deepest text that still parses.
std::string Nested(unsigned depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Builds the object counterpart of Nested: a depth of 2 gives {"a":{"a":1}}. The innermost 1 is
// needed because a key without a value is a syntax error, which would hide the depth result.
std::string NestedObjects(unsigned depth) {
  std::string text;
  for (unsigned i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

struct Case {
  const char* name;
  std::string text;
  engine::JsonParseOptions options;
  const char* error;  // empty: parses
};

class JsonParseTest : public testing::TestWithParam<Case> {};

TEST_P(JsonParseTest, ParsesOrNamesWhatFailed) {
  rapidjson::Document doc;
  std::string error;
  const bool ok = engine::ParseJson(GetParam().text, doc, "the file x.json", &error, GetParam().options);
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(ok) << error;
    // No accepting case has a bare null at the top, so a null document here would mean the result
    // never reached the caller.
    EXPECT_FALSE(doc.IsNull());
  } else {
    EXPECT_FALSE(ok);
    // A failed parse must leave null rather than the part of the tree read before the error.
    EXPECT_TRUE(doc.IsNull());
    EXPECT_THAT(error, testing::StartsWith("the file x.json: "));
    EXPECT_THAT(error, testing::HasSubstr(GetParam().error));
  }
}

// HostileArrays pins the exact offset: brackets 0 to 255 open the 256 permitted levels, and the
// one at offset 256 is refused. Truncated is five characters long, so its error sits at the end of
// the text. The case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonParseTest,
    testing::Values(Case{"Object", R"({"a":[1,2.5,"x",null,true]})", {}, ""},
                    Case{"AtTheCap", Nested(engine::kJsonMaxDepth), {}, ""},
                    Case{"ObjectsAtTheCap", NestedObjects(engine::kJsonMaxDepth), {}, ""},
                    Case{"OnePastTheCap", Nested(engine::kJsonMaxDepth + 1), {}, "nested deeper than 256 levels"},
                    Case{"HostileArrays", std::string(150000, '['), {}, "nested deeper than 256 levels at offset 256"},
                    Case{"HostileObjects", NestedObjects(100000), {}, "nested deeper than 256 levels"},
                    Case{"SmallerCap", Nested(5), {.maxDepth = 4}, "nested deeper than 4 levels"},
                    Case{"Truncated", "{\"a\":", {}, "at offset 5"},
                    Case{"Empty", "", {}, "The document is empty. at offset 0"},
                    Case{"Trailing", "{} {}", {}, "must not be followed by other values"},
                    Case{"NanRefused", "[NaN]", {}, "Invalid value"},
                    Case{"NanWhenAsked", "[NaN,Infinity,-Infinity]", {.nanAndInf = true}, ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(JsonParse, ReadsTheValuesAndIgnoresABadEarlierParse) {
  rapidjson::Document doc;
  std::string error;
  // The same document and error string go into the next call, which must succeed despite what this
  // failure left in them.
  ASSERT_FALSE(engine::ParseJson("[[[", doc, "x", &error));
  ASSERT_TRUE(engine::ParseJson(R"({"k":"v\u00e9","n":-3})", doc, "x", &error)) << error;
  // The raw string hands the escape to the parser untouched, so these two UTF-8 bytes are its own
  // decoding of U+00E9.
  EXPECT_STREQ(doc["k"].GetString(), "v\xC3\xA9");
  EXPECT_EQ(doc["n"].GetInt(), -3);
  EXPECT_FALSE(engine::ParseJson("{", doc, "x", nullptr));  // no error text asked for
}

}  // namespace
