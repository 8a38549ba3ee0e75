// The buffer-based base-32 codec that scripts call: 5-bit groups, most significant bit first,
// over the BASE32_ALPHABET setting; turns 32-bit integers into 7-symbol codes and back.
// Reports bad arguments by -1, false, the empty text or 0; never throws. Stateless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class Base32 {
 public:
  static int GetEncode32Length(int bytes);  // ceil(bytes * 8 / 5)
  static int GetDecode32Length(int bytes);  // floor(bytes * 5 / 8)

  // 1 to 5 bytes into ceil(n * 8 / 5) symbol values; false on a bad range.
  static bool Encode32Block(std::span<const uint8_t> input, int inputStart, int inputByteCnt,
                            std::span<uint8_t> output, int outputStart);
  // 1 to 8 symbol values into floor(n * 5 / 8) bytes; false on a value of 32 or more or a bad range.
  static bool Decode32Block(std::span<const uint8_t> input, int inputStart, int inputLength,
                            std::span<uint8_t> output, int outputStart);

  // Symbol values written (not yet characters), or -1 for a bad range or too small an output.
  static int Encode(std::span<const uint8_t> input, int inputStart, int inputLength, std::span<uint8_t> output,
                    int outputStart);
  // Bytes written, or -1 for a bad range, too small an output or a value of 32 or more.
  static int Decode(std::span<const uint8_t> input, int inputStart, int inputLength, std::span<uint8_t> output,
                    int outputStart);

  // In place; validated first, so a false result leaves the buffer unchanged.
  static bool MapAlphabet(std::span<uint8_t> buffer, int start, int length);
  static bool UnmapAlphabet(std::span<uint8_t> buffer, int start, int length);

  // The 7-symbol code of the integer's 4 little-endian bytes, plus one '=' with padding.
  static std::string Encode(int32_t value, bool padding);
  // The integer of a code (trailing '=' ignored, case-sensitive), or 0 for anything that is
  // not a code of at least 7 alphabet symbols.
  static int32_t Decode(std::string_view str);

  // The alphabet in use (ProtectSettings::Base32Alphabet()).
  static std::string_view Alphabet();
};
