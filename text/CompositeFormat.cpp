/*
 * Fills "{n}" items of a format string from typed values and gives each value its text form.
 * FormatComposite walks the format once from left to right, copying plain text and parsing items;
 * Apply turns an item's value into text, through FormatNumber when a number has a format and
 * through ToText otherwise. No state is kept between calls, and a refusal travels back as false
 * until FormatComposite words it with a byte offset.
 */
#include "text/CompositeFormat.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace text {

namespace {

// Widths and precisions beyond these are refused: a translation must not be able to ask for a
// megabyte of padding.
constexpr int kMaxAlignment = 1000;
constexpr int kMaxPrecision = 99;

// NaN, infinities and zero are answered first because fmt would spell them "nan", "inf" and "-0".
std::string DoubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";  // also -0
  std::string s = fmt::format("{}", v);
  // Exponents read "1E+21", as game teams see them in their tools.
  if (size_t e = s.find('e'); e != std::string::npos) s[e] = 'E';
  return s;
}

// Commas go in from right to left, so the positions still to come do not shift: "1234567.50"
// becomes "1234,567.50", then "1,234,567.50".
std::string Grouped(std::string digits) {
  // digits: optional '-', integer part, optional fraction.
  size_t start = digits[0] == '-' ? 1 : 0;
  size_t dot = digits.find('.');
  size_t end = dot == std::string::npos ? digits.size() : dot;
  // Stopping above start keeps a comma off the front: for "-123" both i and start are 1, so
  // nothing is inserted.
  for (ptrdiff_t i = static_cast<ptrdiff_t>(end) - 3; i > static_cast<ptrdiff_t>(start); i -= 3)
    digits.insert(static_cast<size_t>(i), 1, ',');
  return digits;
}

// A standard numeric format ("D3", "F2", "N0", "X", "P1", "G") applied to a number. False for
// a format we do not know or one that does not apply (D and X to a fraction).
bool FormatNumber(double v, bool isInteger, int64_t iv, std::string_view spec, std::string& out) {
  // Reading spec[0] needs a spec that is not empty; Apply answers the empty one itself.
  char kind = spec[0];
  // -1 means that no precision was written: F, N and P then use 2 digits, D and X do not pad.
  int precision = -1;
  if (spec.size() > 1) {
    auto [p, ec] = std::from_chars(spec.data() + 1, spec.data() + spec.size(), precision);
    // The digits must run to the end of the spec, so "F2x" is refused just as "F100" is.
    if (ec != std::errc() || p != spec.data() + spec.size() || precision < 0 || precision > kMaxPrecision) return false;
  }
  // A double without a fraction counts as whole, so D and X accept 7.0. The bound lies just under
  // 2^63, which keeps the cast to int64_t in range.
  bool whole = isInteger || (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18);
  int64_t asInt = isInteger ? iv : whole ? static_cast<int64_t>(v) : 0;
  switch (kind) {
    case 'D': case 'd': {
      if (!whole) return false;
      // Negating the lowest int64_t directly would overflow, so 1 is added before the negation and
      // again afterwards in unsigned arithmetic: -5 becomes 4, then 5.
      std::string digits = fmt::format("{}", asInt < 0 ? -(asInt + 1) + 1ull : static_cast<uint64_t>(asInt));
      // The sign is not part of the padded width: -5 with "D3" gives "-005".
      if (precision > 0 && static_cast<int>(digits.size()) < precision) digits.insert(0, precision - digits.size(), '0');
      out = (asInt < 0 ? "-" : "") + digits;
      return true;
    }
    case 'X': case 'x': {
      if (!whole) return false;
      // The unsigned cast shows negative numbers in two's complement, so -1 gives sixteen F
      // digits.
      std::string digits = kind == 'X' ? fmt::format("{:X}", static_cast<uint64_t>(asInt)) : fmt::format("{:x}", static_cast<uint64_t>(asInt));
      if (precision > 0 && static_cast<int>(digits.size()) < precision) digits.insert(0, precision - digits.size(), '0');
      out = digits;
      return true;
    }
    case 'F': case 'f':
      out = fmt::format("{:.{}f}", v, precision < 0 ? 2 : precision);
      return true;
    case 'N': case 'n':
      out = Grouped(fmt::format("{:.{}f}", v, precision < 0 ? 2 : precision));
      return true;
    case 'P': case 'p':
      // The value is taken as a ratio: 0.256 with "P1" gives "25.6 %".
      out = Grouped(fmt::format("{:.{}f}", v * 100, precision < 0 ? 2 : precision)) + " %";
      return true;
    case 'G': case 'g':
      // Integers print from iv rather than v, since a double cannot hold every integer beyond
      // 2^53.
      out = isInteger ? fmt::format("{}", iv) : DoubleText(v);
      return true;
    default:
      return false;
  }
}

bool Apply(const FormatArg& arg, std::string_view spec, std::string& out) {
  if (spec.empty()) {
    out = ToText(arg);
    return true;
  }
  if (const auto* i = std::get_if<int64_t>(&arg)) return FormatNumber(static_cast<double>(*i), true, *i, spec, out);
  if (const auto* d = std::get_if<double>(&arg)) return FormatNumber(*d, false, 0, spec, out);
  // Texts, booleans and nil have no formats of their own: the format is ignored.
  out = ToText(arg);
  return true;
}

}  // namespace

std::string ToText(const FormatArg& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(double d) const { return DoubleText(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, value);
}

// Each pass of the loop consumes one doubled brace, one plain run or one whole item. out is
// cleared at the start, so format must not be a view of it; error may be null.
bool FormatComposite(std::string_view format, std::span<const FormatArg> args, std::string& out, std::string* error) {
  out.clear();
  auto fail = [&](size_t at, std::string_view why) {
    if (error) *error = fmt::format("{} at offset {}", why, at);
    return false;
  };
  std::string piece;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return fail(i, "unmatched '}'");
    }
    if (c != '{') {
      size_t next = format.find_first_of("{}", i);
      if (next == std::string_view::npos) next = format.size();
      out.append(format.substr(i, next - i));
      i = next;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    // An item: {index[,alignment][:format]}; the format may hold "{{" and "}}".
    size_t start = i++;
    size_t indexEnd = i;
    while (indexEnd < format.size() && format[indexEnd] >= '0' && format[indexEnd] <= '9') ++indexEnd;
    // At most six digits are taken, so the parse below cannot overflow and its result needs no
    // check.
    if (indexEnd == i || indexEnd - i > 6) return fail(start, "an item needs an index");
    size_t index = 0;
    std::from_chars(format.data() + i, format.data() + indexEnd, index);
    i = indexEnd;
    while (i < format.size() && format[i] == ' ') ++i;
    int alignment = 0;
    if (i < format.size() && format[i] == ',') {
      ++i;
      while (i < format.size() && format[i] == ' ') ++i;
      size_t aStart = i;
      if (i < format.size() && format[i] == '-') ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
      // A comma with no digits after it, or only a minus sign, fails here because from_chars finds
      // no number.
      auto [p, ec] = std::from_chars(format.data() + aStart, format.data() + i, alignment);
      if (ec != std::errc() || p != format.data() + i || std::abs(alignment) > kMaxAlignment)
        return fail(start, "an item's alignment must be a whole number up to 1000");
      while (i < format.size() && format[i] == ' ') ++i;
    }
    std::string spec;
    if (i < format.size() && format[i] == ':') {
      ++i;
      for (;;) {
        if (i >= format.size()) return fail(start, "unmatched '{'");
        // A closing brace ends the item only if no second one follows it; "{0:a}}b}" therefore has
        // the format "a}b".
        if (format[i] == '}' && !(i + 1 < format.size() && format[i + 1] == '}')) break;
        if ((format[i] == '{' || format[i] == '}')) {
          if (i + 1 < format.size() && format[i + 1] == format[i]) {
            spec += format[i];
            i += 2;
            continue;
          }
          return fail(i, "unmatched '{'");
        }
        spec += format[i++];
      }
    }
    if (i >= format.size() || format[i] != '}') return fail(start, "unmatched '{'");
    ++i;
    if (index >= args.size())
      return fail(start, fmt::format("item {{{}}} has no value ({} given)", index, args.size()));
    if (!Apply(args[index], spec, piece)) return fail(start, fmt::format("format \"{}\" does not apply to item {{{}}}", spec, index));
    size_t width = static_cast<size_t>(std::abs(alignment));
    size_t len = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so a two-byte letter
    // counts once.
    for (unsigned char b : piece) len += (b & 0xC0) != 0x80;  // pad by characters, not bytes
    // Positive alignment pads on the left, negative on the right: 42 in "{0,6}" gets four spaces
    // before it. A longer text is never cut.
    if (alignment > 0 && len < width) out.append(width - len, ' ');
    out += piece;
    if (alignment < 0 && len < width) out.append(width - len, ' ');
  }
  return true;
}

}  // namespace text
