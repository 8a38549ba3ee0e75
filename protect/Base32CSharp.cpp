/*
 * Encodes bytes as base-32 text and back by streaming bits through a small accumulator, one
 * character at a time. The text and integer functions are thin wrappers around ToBase32String and
 * ToByteArray. Decoding does not reject unknown characters; the integer Decode adds a check, and
 * that is on length alone.
 */
#include "protect/Base32CSharp.h"

#include <array>
#include <stdexcept>

#include "protect/ProtectSettings.h"
#include "protect/Utf8.h"

namespace {

const std::array<int8_t, 256>& Values() {
  static const std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    const std::string& alphabet = ProtectSettings::Base32Alphabet();
    for (size_t i = 0; i < alphabet.size(); ++i) v[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return v;
  }();
  return values;
}

}  // namespace

std::string Base32CSharp::ToBase32String(std::span<const uint8_t> input, bool addPadding) {
  if (input.empty()) return {};
  const std::string& alphabet = ProtectSettings::Base32Alphabet();
  std::string out;
  out.reserve((input.size() * 8 + 4) / 5 + 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : input) {
    // Never cleared: at most 12 low bits are pending, and older ones are masked off below or
    // shifted out.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(buffer >> bits) & 0x1F]);
    }
  }
  // The last 1 to 4 bits are filled with zeros on the right: 0xFF leaves 111, written as 11100,
  // value 28.
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 0x1F]);
  if (addPadding) {
    while (out.size() % 8 != 0) out.push_back('=');
  }
  return out;
}

std::string Base32CSharp::EncodeAsBase32String(std::string_view input, bool addPadding) {
  return ToBase32String(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), addPadding);
}

std::vector<uint8_t> Base32CSharp::ToByteArray(std::string_view input) {
  while (!input.empty() && input.back() == '=') input.remove_suffix(1);
  std::vector<uint8_t> out;
  out.reserve(input.size() * 5 / 8);
  const auto& values = Values();
  uint32_t buffer = 0;
  int bits = 0;
  for (char ch : input) {
    char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    int8_t v = values[static_cast<uint8_t>(upper)];
    // An unknown character still takes up five bits, so those after it keep their positions.
    buffer = (buffer << 5) | static_cast<uint32_t>(v < 0 ? 0 : v);
    bits += 5;
    // One test is enough: at most 7 bits wait here, and 5 more cannot complete two bytes. Bits
    // left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  return out;
}

std::string Base32CSharp::DecodeFromBase32String(std::string_view input) {
  auto bytes = ToByteArray(input);
  return Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Base32CSharp::Encode(int32_t value) {
  auto u = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  return ToBase32String(bytes, false);
}

int32_t Base32CSharp::Decode(std::string_view str) {
  auto bytes = ToByteArray(str);
  // Characters outside the alphabet count towards the length, trailing '=' do not. Base32::Decode
  // returns 0 in this case instead.
  if (bytes.size() < 4) throw std::invalid_argument("base-32 code too short for an integer (needs 7 symbols)");
  uint32_t v = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  return static_cast<int32_t>(v);
}
