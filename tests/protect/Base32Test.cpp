/*
 * Checks two Base32 codecs against each other and against fixed expectations. Integer codes must
 * come out alike from both classes, which then differ over lower case and over codes that are too
 * short. The buffer codec works in two steps, bytes to values 0 to 31 and then values to alphabet
 * characters, so its tests call Encode before MapAlphabet and compare the result with the text
 * class. Bad ranges give -1 from the buffer codec and false from the mapping.
 */
#include "protect/Base32.h"

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protect/Base32CSharp.h"

namespace {

// std::tolower is undefined for negative arguments other than EOF, and char may be signed, hence
// the detour through unsigned char.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const int32_t kValues[] = {0, 1, -1, 42, 123456789, -987654321, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()};

// An int32_t has 32 bits and a symbol carries 5, so six symbols hold only 30 and a seventh is
// needed. One '=' then fills the group of eight.
TEST(Base32, IntegerCodesRoundTripInBothClasses) {
  for (int32_t v : kValues) {
    std::string code = Base32::Encode(v, false);
    std::string padded = Base32::Encode(v, true);
    ASSERT_EQ(code.size(), 7u) << v;
    ASSERT_EQ(padded, code + "=") << v;
    EXPECT_EQ(Base32::Decode(code), v);
    EXPECT_EQ(Base32::Decode(padded), v);
    EXPECT_EQ(Base32CSharp::Encode(v), code) << "same output";
    EXPECT_EQ(Base32CSharp::Decode(code), v);
    EXPECT_EQ(Base32CSharp::Decode(padded), v);
    for (char c : code) EXPECT_NE(Base32::Alphabet().find(c), std::string_view::npos);
  }
}

// The value is not 0, so the 0 from Base32 can only mean refusal.
TEST(Base32, LowerCaseIsRejectedByBase32AndAcceptedByTheTextClass) {
  std::string code = Base32::Encode(123456789, false);
  EXPECT_EQ(Base32::Decode(Lower(code)), 0);
  EXPECT_EQ(Base32CSharp::Decode(Lower(code)), 123456789);
}

struct BadCode {
  const char* name;
  std::string code;
};

TEST(Base32, BadCodesDecodeToZeroWithoutThrowing) {
  // Base32::Decode answers 0 for a bad code, so the good code must stand for another number. The
  // rows that swap in a symbol keep the length at seven, which leaves the symbol as the only
  // fault: the non-ASCII character is two bytes and replaces two symbols.
  std::string good = Base32::Encode(99, false);
  const BadCode cases[] = {
      {"empty", ""},
      {"one symbol", good.substr(0, 1)},
      {"two symbols", good.substr(0, 2)},
      {"six symbols", good.substr(0, 6)},
      {"padding only", "========"},
      {"letter L", "L" + good.substr(1)},
      {"letter O", "O" + good.substr(1)},
      {"digit 0", "0" + good.substr(1)},
      {"digit 1", "1" + good.substr(1)},
      {"non-ASCII", "\xC3\xA9" + good.substr(2)},
      {"inner padding", good.substr(0, 3) + "=" + good.substr(4)},
  };
  for (const auto& c : cases) EXPECT_EQ(Base32::Decode(c.code), 0) << c.name;
  // The text class raises for codes that are too short, as documented.
  for (const char* shortCode : {"", "A", "ABCDEF"}) EXPECT_THROW(Base32CSharp::Decode(shortCode), std::invalid_argument);
}

// Encoding rounds up and decoding rounds down: 4 bytes are 32 bits and need 7 symbols, while 7
// symbols are 35 bits and yield 4 whole bytes.
TEST(Base32, Lengths) {
  EXPECT_EQ(Base32::GetEncode32Length(0), 0);
  EXPECT_EQ(Base32::GetEncode32Length(1), 2);
  EXPECT_EQ(Base32::GetEncode32Length(4), 7);
  EXPECT_EQ(Base32::GetEncode32Length(5), 8);
  EXPECT_EQ(Base32::GetDecode32Length(7), 4);
  EXPECT_EQ(Base32::GetDecode32Length(8), 5);
  EXPECT_EQ(Base32::GetDecode32Length(1), 0);
}

TEST(Base32, BufferCodecMatchesTheTextClassOnRandomBytes) {
  std::mt19937 rng(32);
  for (int n = 1; n <= 40; ++n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> symbols(static_cast<size_t>(Base32::GetEncode32Length(n)));
    ASSERT_EQ(Base32::Encode(bytes, 0, n, symbols, 0), static_cast<int>(symbols.size()));
    // Mapping changes the buffer in place, so it gets a copy; the decode further down needs the
    // raw values.
    std::vector<uint8_t> mapped = symbols;
    ASSERT_TRUE(Base32::MapAlphabet(mapped, 0, static_cast<int>(mapped.size())));
    std::string text(mapped.begin(), mapped.end());
    EXPECT_EQ(Base32CSharp::ToBase32String(bytes, false), text) << n;
    std::string padded = Base32CSharp::ToBase32String(bytes, true);
    EXPECT_EQ(padded.size() % 8, 0u);
    EXPECT_EQ(Base32CSharp::ToByteArray(padded), bytes) << n;

    std::vector<uint8_t> decoded(static_cast<size_t>(Base32::GetDecode32Length(static_cast<int>(symbols.size()))));
    ASSERT_EQ(Base32::Decode(symbols, 0, static_cast<int>(symbols.size()), decoded, 0), static_cast<int>(decoded.size()));
    decoded.resize(bytes.size());
    EXPECT_EQ(decoded, bytes) << n;
  }
  // 5 bytes give 8 symbols without padding; 1 byte gives 2.
  EXPECT_EQ(Base32CSharp::ToBase32String(std::vector<uint8_t>(5, 0xAB), false).size(), 8u);
  EXPECT_EQ(Base32CSharp::ToBase32String(std::vector<uint8_t>(1, 0xAB), false).size(), 2u);
  EXPECT_EQ(Base32CSharp::ToBase32String(std::vector<uint8_t>(1, 0xAB), true).size(), 8u);
}

TEST(Base32, TextClassEncodesTexts) {
  std::string text = "h\xC3\xA9llo, world";
  std::string code = Base32CSharp::EncodeAsBase32String(text, true);
  EXPECT_EQ(Base32CSharp::DecodeFromBase32String(code), text);
  EXPECT_EQ(Base32CSharp::DecodeFromBase32String(Lower(code)), text);
  EXPECT_EQ(Base32CSharp::EncodeAsBase32String("", true), "");
  EXPECT_TRUE(Base32CSharp::ToByteArray("").empty());
}

struct RangeCase {
  const char* name;
  int inputSize, inputStart, inputLength, outputSize, outputStart;
};

TEST(Base32, BufferRangeChecks) {
  // 5 bytes need 8 symbols, so an output of 7 is too small. In the last row start + length would
  // overflow an int, so the range check must not rely on that sum.
  const RangeCase encodeCases[] = {
      {"empty input", 0, 0, 0, 8, 0},        {"negative start", 5, -1, 5, 8, 0},
      {"start at end", 5, 5, 0, 8, 0},       {"range past end", 5, 1, 5, 8, 0},
      {"negative length", 5, 0, -1, 8, 0},   {"output too small", 5, 0, 5, 7, 0},
      {"output start past end", 5, 0, 5, 8, 8}, {"output start negative", 5, 0, 5, 8, -1},
      {"huge length overflow", 5, 1, std::numeric_limits<int>::max(), 8, 0},
  };
  for (const auto& c : encodeCases) {
    std::vector<uint8_t> in(static_cast<size_t>(c.inputSize), 1), out(static_cast<size_t>(c.outputSize));
    EXPECT_EQ(Base32::Encode(in, c.inputStart, c.inputLength, out, c.outputStart), -1) << c.name;
  }
  const RangeCase decodeCases[] = {
      {"empty input", 0, 0, 0, 5, 0},        {"negative start", 8, -1, 8, 5, 0},
      {"range past end", 8, 1, 8, 5, 0},     {"output too small", 8, 0, 8, 4, 0},
      {"output start past end", 8, 0, 8, 5, 5}, {"output start leaves too little", 8, 0, 8, 6, 2},
  };
  for (const auto& c : decodeCases) {
    // 1 is a valid symbol value, so only the range can cause the -1.
    std::vector<uint8_t> in(static_cast<size_t>(c.inputSize), 1), out(static_cast<size_t>(c.outputSize));
    EXPECT_EQ(Base32::Decode(in, c.inputStart, c.inputLength, out, c.outputStart), -1) << c.name;
  }
  std::vector<uint8_t> bad = {1, 2, 3, 32, 4, 5, 6, 7}, out(5);
  EXPECT_EQ(Base32::Decode(bad, 0, 8, out, 0), -1) << "value 32";
  // Writes at an offset stay inside the range.
  std::vector<uint8_t> in(5, 0xFF), wide(12, 0xEE);
  // The 8 symbols fill indexes 2 to 9. 0xEE is above 31, so a symbol written outside them would
  // show.
  EXPECT_EQ(Base32::Encode(in, 0, 5, wide, 2), 8);
  EXPECT_EQ(wide[0], 0xEE);
  EXPECT_EQ(wide[1], 0xEE);
  EXPECT_EQ(wide[10], 0xEE);
}

TEST(Base32, AlphabetMappingIsAllOrNothing) {
  std::vector<uint8_t> values = {0, 31, 5};
  ASSERT_TRUE(Base32::MapAlphabet(values, 0, 3));
  EXPECT_EQ(values[0], static_cast<uint8_t>(Base32::Alphabet()[0]));
  ASSERT_TRUE(Base32::UnmapAlphabet(values, 0, 3));
  EXPECT_EQ(values, (std::vector<uint8_t>{0, 31, 5}));
  // 40 follows a valid 1, so mapping that wrote while it checked would already have changed index
  // 0. The whole range has to be checked before the first write.
  std::vector<uint8_t> mixed = {1, 40, 2};
  EXPECT_FALSE(Base32::MapAlphabet(mixed, 0, 3));
  EXPECT_EQ(mixed, (std::vector<uint8_t>{1, 40, 2}));
  EXPECT_FALSE(Base32::MapAlphabet(mixed, 2, 2));
  std::vector<uint8_t> text = {'A', 'L', 'B'};
  EXPECT_FALSE(Base32::UnmapAlphabet(text, 0, 3));
  EXPECT_EQ(text[0], 'A');
}

}  // namespace
