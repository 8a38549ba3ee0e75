// Conversions between byte runs and texts at the edges of the protect layer: reading bytes as
// UTF-8 with replacement, and the ASCII form in which non-ASCII characters become '?'.
#pragma once

#include <string>
#include <string_view>

class Utf8 {
 public:
  // The bytes read as UTF-8: every maximal ill-formed subsequence becomes one U+FFFD, so
  // the result is always well-formed UTF-8 and a valid input comes back unchanged.
  static std::string Sanitize(std::string_view bytes);
  // One byte per character: ASCII characters as themselves, every other character (and every
  // ill-formed subsequence) as 0x3F '?'.
  static std::string ToAscii(std::string_view utf8);
  static bool IsValid(std::string_view bytes);

  // Length of the well-formed sequence at the start of bytes (1 to 4), or 0 when ill-formed;
  // *badLength then gets the length of the maximal ill-formed prefix (at least 1).
  static size_t SequenceLength(std::string_view bytes, size_t* badLength);
};
