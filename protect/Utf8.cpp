/*
 * Walks a byte run one UTF-8 sequence at a time. SequenceLength judges the start of the run;
 * Sanitize and ToAscii step on by the length it returns, or by the bad length when it returns 0,
 * while IsValid stops at the first bad sequence. Both lengths are at least 1, so the loops end.
 */
#include "protect/Utf8.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

// bytes must not be empty, since its first byte is read without a check.
size_t Utf8::SequenceLength(std::string_view bytes, size_t* badLength) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (InRange(b0, 0xC2, 0xDF)) {
    need = 2;
  } else if (InRange(b0, 0xE0, 0xEF)) {
    need = 3;
    // A smaller second byte would encode a value that fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (InRange(b0, 0xF0, 0xF4)) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *badLength = 1;
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    // The bytes before i fitted, so they are the bad prefix: E2 82 41 fails at i = 2, and 41 is
    // then read afresh as 'A'.
    bool ok = i < bytes.size() && (i == 1 ? InRange(at(i), lo, hi) : InRange(at(i), 0x80, 0xBF));
    if (!ok) {
      *badLength = i;
      return 0;
    }
  }
  return need;
}

std::string Utf8::Sanitize(std::string_view bytes) {
  std::string out;
  // Only a start: one bad byte becomes three.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    size_t n = SequenceLength(bytes.substr(i), &bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

std::string Utf8::ToAscii(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    size_t bad = 0;
    size_t n = SequenceLength(utf8.substr(i), &bad);
    if (n == 1) {
      out.push_back(utf8[i]);
    } else {
      // One mark per sequence, not per byte: C3 A9 gives a single '?'.
      out.push_back('?');
    }
    i += n ? n : bad;
  }
  return out;
}

bool Utf8::IsValid(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    size_t n = SequenceLength(bytes.substr(i), &bad);
    if (!n) return false;
    i += n;
  }
  return true;
}
