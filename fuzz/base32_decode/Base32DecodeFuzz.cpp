// Codes typed by players: every decoder must give a result, never crash or read out of range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "protect/Base32.h"
#include "protect/Base32CSharp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = Base32::Decode(text);
  // Any code that decodes re-encodes to a code of the same integer.
  if (value != 0 && Base32::Decode(Base32::Encode(value, false)) != value) std::abort();
  try {
    (void)Base32CSharp::Decode(text);
  } catch (const std::invalid_argument&) {
  }
  (void)Base32CSharp::DecodeFromBase32String(text);

  // The buffer decoder with ranges taken from the input itself.
  if (size >= 3) {
    std::vector<uint8_t> in(data + 3, data + size);
    std::vector<uint8_t> out(data[0] % 16);
    int start = static_cast<int8_t>(data[1]);
    int length = static_cast<int8_t>(data[2]) + static_cast<int>(in.size()) / 2;
    int n = Base32::Decode(in, start, length, out, data[0] % 5);
    if (n > static_cast<int>(out.size())) std::abort();
    std::vector<uint8_t> symbols(in.size() * 2 + 1);
    (void)Base32::Encode(in, start, length, symbols, 0);
  }
  return 0;
}
