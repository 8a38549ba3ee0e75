// The text-table parser, key normalisation and the composite formatter.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "boot/core/Language.h"
#include "text/CompositeFormat.h"
#include "text/LocalizationModel.h"
#include "text/TextTable.h"

namespace {

using text::FormatArg;

// A name is trimmed and then has to match exactly, including case. Anything else reads as EN_US,
// so "ja", "J A" and the number "8" all give the default instead of an error.
TEST(LanguageTest, ParsingTable) {
  struct Case {
    const char* text;
    Language want;
  } cases[] = {
      {"JA", Language::JA},       {" JA ", Language::JA},     {"\tKO\n", Language::KO},  {"ja", Language::EN_US},
      {"", Language::EN_US},      {"   ", Language::EN_US},   {"ZH_TW", Language::ZH_TW}, {"zh_tw", Language::EN_US},
      {"J A", Language::EN_US},   {"EN_US", Language::EN_US}, {"IT", Language::IT},       {"8", Language::EN_US},
      {"Japanese", Language::EN_US},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalizationModel::FromString(c.text), c.want) << '"' << c.text << '"';
  // Each language has to survive the trip to its name and back, since the name is what gets stored
  // in the prefs.
  for (Language l : kAllLanguages) EXPECT_EQ(LanguageFromName(LanguageName(l)), l);
  // A value outside the enumeration has an empty name, not a crash or a neighbour's name.
  EXPECT_EQ(LanguageName(static_cast<Language>(42)), "");
  EXPECT_TRUE(IsCJKLanguage(Language::ZH_CN) && IsCJKLanguage(Language::ZH_TW) && IsCJKLanguage(Language::KO) &&
              IsCJKLanguage(Language::JA));
  EXPECT_FALSE(IsCJKLanguage(Language::EN_US) || IsCJKLanguage(Language::RU));
}

TEST(TextTableTest, ParsesObjectsOfStringsInOrder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string error;
  // The input starts with a UTF-8 byte order mark, which the parser has to skip. The empty text of
  // "a" still counts as an entry, hence three pairs.
  ASSERT_TRUE(text::ParseTextTable("\xEF\xBB\xBF{\"Btn_OK\":\"OK\",\"a\":\"\",\"zh\":\"\xE7\xA1\xAE\xE5\xAE\x9A\"}", "t", out, &error)) << error;
  ASSERT_EQ(out.size(), 3u);
  // The parser keeps the key's case; lower-casing is a separate step done by LowerKey.
  EXPECT_EQ(out[0], (std::pair<std::string, std::string>{"Btn_OK", "OK"}));
  EXPECT_EQ(out[2].second, "\xE7\xA1\xAE\xE5\xAE\x9A");
}

// A table is taken whole or not at all: in {"a":"b","c":{...}} the first pair is good, but the bad
// second one leaves nothing. For input that is not readable JSON only the file name is looked for
// in the error, so the parser's wording may change.
TEST(TextTableTest, RefusesWhatIsNotATextTable) {
  struct Case {
    std::string json;
    const char* fragment;
  } cases[] = {
      {"", "GameText/x.json"},
      {"[\"a\"]", "must be a JSON object"},
      {"{\"a\":1}", "text of \"a\" is not a string"},
      {"{\"a\":\"b\",\"c\":{\"d\":\"e\"}}", "text of \"c\""},
      {"{\"a\":\"b\"", "GameText/x.json"},
      {"{\"a\":\"\xFF\"}", "not valid UTF-8"},
      {"{\"\xC0\xAF\":\"b\"}", "not valid UTF-8"},
      {"{\"a\":null}", "not a string"},
      {std::string(300, '[') + std::string(300, ']'), "GameText/x.json"},
  };
  for (const Case& c : cases) {
    // Starts with a leftover pair to prove that a failed parse empties the output instead of
    // leaving old texts in it.
    std::vector<std::pair<std::string, std::string>> out{{"left", "over"}};
    std::string error;
    EXPECT_FALSE(text::ParseTextTable(c.json, "GameText/x.json", out, &error)) << c.json;
    EXPECT_TRUE(out.empty());
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.json << ": " << error;
  }
}

// Trimming touches only the ends, so the blank inside "foo bar" stays, and blanks alone become an
// empty string.
TEST(TextTableTest, KeysLowerCaseAndTrim) {
  EXPECT_EQ(text::LowerKey("Btn_OK"), "btn_ok");
  EXPECT_EQ(text::LowerKey("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // only ASCII letters change
  EXPECT_EQ(text::TrimBlanks(" \t foo bar \r\n"), "foo bar");
  EXPECT_EQ(text::TrimBlanks("   "), "");
}

// An item is {index,width:format}. The width pads on the left when positive and on the right when
// negative, so 42 in {0,5} gets three blanks in front. D counts digits without the sign: -7 with
// D3 is -007. A whole double such as 5.0 is accepted by D, an empty value prints as nothing, and
// doubled braces print one brace.
TEST(CompositeFormatTest, FillsItemsAndEscapes) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* want;
  } cases[] = {
      {"Level {0}", {int64_t{7}}, "Level 7"},
      {"{1} and {0}", {std::string("a"), std::string("b")}, "b and a"},
      {"{0}{0}", {int64_t{1}}, "11"},
      {"{{0}} is {0}", {int64_t{3}}, "{0} is 3"},
      {"}}{{", {int64_t{3}}, "}{"},
      {"[{0,5}]", {int64_t{42}}, "[   42]"},
      {"[{0,-5}]", {std::string("ab")}, "[ab   ]"},
      {"[{0,3}]", {std::string("\xE4\xB8\xAD")}, "[  \xE4\xB8\xAD]"},  // padded by characters
      {"{0:D4}", {int64_t{42}}, "0042"},
      {"{0:D3}", {int64_t{-7}}, "-007"},
      {"{0:N0}", {int64_t{1234567}}, "1,234,567"},
      {"{0:N2}", {-1234.5}, "-1,234.50"},
      {"{0:F1}", {2.26}, "2.3"},
      {"{0:X}", {int64_t{255}}, "FF"},
      {"{0:x4}", {int64_t{255}}, "00ff"},
      {"{0:P0}", {0.5}, "50 %"},
      {"{0:D2}", {5.0}, "05"},
      {"{0:whatever}", {std::string("t")}, "t"},  // texts ignore formats
      {"{0 }", {int64_t{1}}, "1"},
      {"{0} {1} {2} {3}", {std::monostate{}, true, false, 0.5}, " True False 0.5"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_TRUE(text::FormatComposite(c.format, c.args, out, &error)) << c.format << ": " << error;
    EXPECT_EQ(out, c.want) << c.format;
  }
}

// A bad format is reported through the return value and the error text. Widths, precisions and
// indexes all have upper limits, so 5000, F999 and 99999999 are refused. A blank is allowed after
// the index, as in "{0 }" above, but not before it.
TEST(CompositeFormatTest, MismatchesAreErrors) {
  struct Case {
    const char* format;
    size_t args;
    const char* fragment;
  } cases[] = {
      {"{1}", 1, "has no value (1 given)"}, {"{0", 1, "unmatched '{'"},  {"a}b", 1, "unmatched '}'"},
      {"{}", 1, "needs an index"},          {"{x}", 1, "needs an index"}, {"{0,abc}", 1, "alignment"},
      {"{0,5000}", 1, "alignment"},         {"{0:D}", 1, "does not apply"}, {"{-1}", 1, "needs an index"}, {"{ 0}", 1, "needs an index"},
      {"{0:F999}", 1, "does not apply"},    {"{99999999}", 1, "needs an index"},
  };
  for (const Case& c : cases) {
    // The value is 1.5 because D must refuse a number with a fraction, while it takes 5.0 in the
    // test above.
    std::vector<FormatArg> args(c.args, FormatArg{1.5});
    std::string out, error;
    EXPECT_FALSE(text::FormatComposite(c.format, args, out, &error)) << c.format;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.format << ": " << error;
  }
}

// Whole doubles print without a decimal point, so 7.0 gives "7", and negative zero loses its sign.
// Large values switch to an exponent: 1e21 gives "1E+21".
TEST(CompositeFormatTest, TextFormOfScriptValues) {
  struct Case {
    FormatArg value;
    const char* want;
  } cases[] = {
      {std::monostate{}, ""},
      {true, "True"},
      {false, "False"},
      {int64_t{-12}, "-12"},
      {7.0, "7"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1e21, "1E+21"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::string("table"), "table"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::ToText(c.value), c.want);
}

}  // namespace
