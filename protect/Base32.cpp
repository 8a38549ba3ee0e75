/*
 * Converts between bytes and 5-bit symbol values in buffers the caller supplies, and in a separate
 * step between those values and alphabet characters. Text therefore takes two passes: Encode then
 * MapAlphabet to write it, UnmapAlphabet then Decode to read it, as the two integer overloads do.
 * The buffer overloads check the whole request up front, then walk it in blocks of 5 bytes or 8
 * symbols. The character tables are built once and only read afterwards.
 */
#include "protect/Base32.h"

#include <array>

#include "protect/ProtectSettings.h"

namespace {

struct AlphabetTables {
  std::array<uint8_t, 32> symbols{};
  std::array<int8_t, 256> values{};  // -1 outside the alphabet

  // Needs at least 32 characters, since they are indexed without a check. If one occurred twice,
  // the higher position would win in values and the lower would not decode back to itself.
  explicit AlphabetTables(std::string_view alphabet) {
    values.fill(-1);
    for (size_t v = 0; v < 32; ++v) {
      symbols[v] = static_cast<uint8_t>(alphabet[v]);
      values[static_cast<uint8_t>(alphabet[v])] = static_cast<int8_t>(v);
    }
  }
};

// Built on the first call and then kept, so a later change of the setting would not reach these
// tables.
const AlphabetTables& Tables() {
  static const AlphabetTables tables(ProtectSettings::Base32Alphabet());
  return tables;
}

// A range [start, start + length) inside a buffer of size, with 64-bit arithmetic so that
// hostile int arguments cannot overflow.
bool InRange(size_t size, int start, int length) {
  // The signs are tested first because a negative start can hide in the sum: start -2 with length
  // 5 gives 3, which would pass for a size of 10.
  if (start < 0 || length < 0) return false;
  return static_cast<int64_t>(start) + length <= static_cast<int64_t>(size);
}

}  // namespace

std::string_view Base32::Alphabet() { return ProtectSettings::Base32Alphabet(); }

int Base32::GetEncode32Length(int bytes) { return static_cast<int>((static_cast<int64_t>(bytes) * 8 + 4) / 5); }
int Base32::GetDecode32Length(int bytes) { return static_cast<int>(static_cast<int64_t>(bytes) * 5 / 8); }

bool Base32::Encode32Block(std::span<const uint8_t> input, int inputStart, int inputByteCnt, std::span<uint8_t> output,
                           int outputStart) {
  if (inputByteCnt < 1 || inputByteCnt > 5 || !InRange(input.size(), inputStart, inputByteCnt)) return false;
  const int symbols = GetEncode32Length(inputByteCnt);
  if (!InRange(output.size(), outputStart, symbols)) return false;
  uint64_t bits = 0;
  // Shifts in five bytes even for a short block, zeros standing for the missing ones, so the first
  // symbol is at shift 35 for every length. The single byte 0xFF gives 11111 and 11100, symbols 31
  // and 28.
  for (int i = 0; i < 5; ++i) bits = (bits << 8) | (i < inputByteCnt ? input[static_cast<size_t>(inputStart + i)] : 0);
  for (int i = 0; i < symbols; ++i) output[static_cast<size_t>(outputStart + i)] = static_cast<uint8_t>((bits >> (35 - 5 * i)) & 0x1F);
  return true;
}

bool Base32::Decode32Block(std::span<const uint8_t> input, int inputStart, int inputLength, std::span<uint8_t> output,
                           int outputStart) {
  if (inputLength < 1 || inputLength > 8 || !InRange(input.size(), inputStart, inputLength)) return false;
  const int bytes = GetDecode32Length(inputLength);
  if (!InRange(output.size(), outputStart, bytes)) return false;
  uint64_t acc = 0;
  for (int i = 0; i < inputLength; ++i) {
    uint8_t v = input[static_cast<size_t>(inputStart + i)];
    if (v >= 32) return false;
    // Symbols are packed from the top of the word, the first in bits 63 to 59, so the first byte
    // can be read at shift 56 whatever the length.
    acc |= uint64_t{v} << (59 - 5 * i);
  }
  // Reached only when every value has passed, so a rejected block writes nothing. Bits beyond the
  // last whole byte are dropped unchecked: 31, 28 and 31, 31 both give 0xFF.
  for (int i = 0; i < bytes; ++i) output[static_cast<size_t>(outputStart + i)] = static_cast<uint8_t>(acc >> (56 - 8 * i));
  return true;
}

int Base32::Encode(std::span<const uint8_t> input, int inputStart, int inputLength, std::span<uint8_t> output,
                   int outputStart) {
  if (input.empty() || inputStart >= static_cast<int64_t>(input.size()) || !InRange(input.size(), inputStart, inputLength))
    return -1;
  if (outputStart < 0 || outputStart >= static_cast<int64_t>(output.size())) return -1;
  const int total = GetEncode32Length(inputLength);
  // Also stops huge lengths: from 1342177280 bytes on, the symbol count no longer fits an int and
  // turns negative, which InRange refuses.
  if (!InRange(output.size(), outputStart, total)) return -1;
  int in = inputStart, out = outputStart, left = inputLength;
  while (left > 0) {
    int n = left < 5 ? left : 5;
    // The result can be ignored because the checks above cover every block. Input and output must
    // not share a start: 8 symbols replace 5 bytes and would overwrite input not yet read.
    Encode32Block(input, in, n, output, out);
    in += n;
    out += GetEncode32Length(n);
    left -= n;
  }
  return total;
}

int Base32::Decode(std::span<const uint8_t> input, int inputStart, int inputLength, std::span<uint8_t> output,
                   int outputStart) {
  if (input.empty() || inputStart >= static_cast<int64_t>(input.size()) || !InRange(input.size(), inputStart, inputLength))
    return -1;
  if (outputStart < 0 || outputStart >= static_cast<int64_t>(output.size())) return -1;
  const int total = GetDecode32Length(inputLength);
  // The output check that Encode has: never write past the output buffer.
  if (!InRange(output.size(), outputStart, total)) return -1;
  int in = inputStart, out = outputStart, left = inputLength;
  while (left > 0) {
    int n = left < 8 ? left : 8;
    if (n == 1) {
      // A single trailing value carries no whole byte, but must still be a symbol value.
      if (input[static_cast<size_t>(in)] >= 32) return -1;
    } else if (!Decode32Block(input, in, n, output, out)) {
      // Bytes of earlier blocks are already in the output at this point, so after -1 its contents
      // are not to be used.
      return -1;
    }
    in += n;
    // Only the last block can be short, so the block lengths add up to total: 10 symbols give 5 +
    // 1 = 6 bytes.
    out += GetDecode32Length(n);
    left -= n;
  }
  return total;
}

bool Base32::MapAlphabet(std::span<uint8_t> buffer, int start, int length) {
  if (!InRange(buffer.size(), start, length)) return false;
  auto range = buffer.subspan(static_cast<size_t>(start), static_cast<size_t>(length));
  for (uint8_t v : range) {
    if (v >= 32) return false;
  }
  const auto& t = Tables();
  for (uint8_t& v : range) v = t.symbols[v];
  return true;
}

bool Base32::UnmapAlphabet(std::span<uint8_t> buffer, int start, int length) {
  if (!InRange(buffer.size(), start, length)) return false;
  auto range = buffer.subspan(static_cast<size_t>(start), static_cast<size_t>(length));
  const auto& t = Tables();
  for (uint8_t c : range) {
    if (t.values[c] < 0) return false;
  }
  for (uint8_t& c : range) c = static_cast<uint8_t>(t.values[c]);
  return true;
}

std::string Base32::Encode(int32_t value, bool padding) {
  auto u = static_cast<uint32_t>(value);
  // Shifts fix the byte order on any host. The value 1 becomes 1, 0, 0, 0 and so the symbols 0, 4,
  // 0, 0, 0, 0, 0.
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  uint8_t symbols[7];
  if (Encode(bytes, 0, 4, symbols, 0) != 7 || !MapAlphabet(symbols, 0, 7)) return {};
  std::string out(reinterpret_cast<const char*>(symbols), 7);
  if (padding) out.push_back('=');
  return out;
}

int32_t Base32::Decode(std::string_view str) {
  while (!str.empty() && str.back() == '=') str.remove_suffix(1);
  // Fewer than 7 symbols cannot hold 4 bytes; an absurdly long text is no code either.
  if (str.size() < 7 || str.size() > 1 << 20) return 0;
  // A copy, because UnmapAlphabet overwrites the characters with their values.
  std::string buffer(str);
  auto span = std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
  const int length = static_cast<int>(span.size());
  if (!UnmapAlphabet(span, 0, length)) return 0;
  std::string bytes(static_cast<size_t>(GetDecode32Length(length)), '\0');
  auto out = std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  if (Decode(span, 0, length, out, 0) < 4) return 0;
  // Symbols after the seventh must be valid but do not affect the result. A code for zero returns
  // the same 0 as a failure.
  uint32_t v = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 | uint32_t{out[3]} << 24;
  return static_cast<int32_t>(v);
}
