#include "platform/engine/TextLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine {

bool IsBreakAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF)     // CJK radicals, kana, CJK punctuation, ideographs
         || (c >= 0xAC00 && c <= 0xD7AF)  // hangul syllables
         || (c >= 0xF900 && c <= 0xFAFF)  // compatibility ideographs
         || (c >= 0xFF00 && c <= 0xFFEF)  // fullwidth forms
         || (c >= 0x20000 && c <= 0x3FFFF);
}

namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0; }

char32_t ApplyCase(char32_t c, TextCase tc) {
  // ASCII and Latin-1 letters: what our fonts' text styles change; other scripts have no case
  // or keep it.
  if (tc == TextCase::Upper) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  } else if (tc == TextCase::Lower) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  }
  return c;
}

FontStyle Combine(bool bold, bool italic) {
  if (bold && italic) return FontStyle::BoldAndItalic;
  if (bold) return FontStyle::Bold;
  if (italic) return FontStyle::Italic;
  return FontStyle::Normal;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB", "#RRGGBBAA" or a few colour names, as rich text writes them.
bool ParseTagColor(std::string_view v, Color& out) {
  if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.size() >= 2 && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (v.size() == 7 || v.size() == 9) {
    if (v[0] != '#') return false;
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      int hi = HexDigit(v[i + 1]), lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.f;
    }
    out = {ch[0], ch[1], ch[2], ch[3]};
    return true;
  }
  struct Named {
    std::string_view name;
    Color color;
  };
  static constexpr Named kNames[] = {{"white", {1, 1, 1, 1}},   {"black", {0, 0, 0, 1}}, {"red", {1, 0, 0, 1}},
                                     {"green", {0, 1, 0, 1}},   {"blue", {0, 0, 1, 1}},  {"yellow", {1, 0.92f, 0.016f, 1}},
                                     {"orange", {1, 0.65f, 0, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}}};
  for (const Named& n : kNames)
    if (v == n.name) {
      out = n.color;
      return true;
    }
  return false;
}

// Markup state while reading rich text. Colours and sizes nest up to a small depth; deeper
// opening tags still count (and use the deepest kept value), so their closings stay balanced.
struct Markup {
  static constexpr int kDepth = 8;
  int bold = 0, italic = 0;
  Color colors[kDepth];
  int colorDepth = 0;
  int sizes[kDepth] = {};
  int sizeDepth = 0;

  int Size(int base) const { return sizeDepth > 0 ? sizes[std::min(sizeDepth, kDepth) - 1] : base; }
};

// The pixel size a <size=N> run is laid out at: N in layout pixels, rounded and clamped to what
// a font can be measured at, so a huge value costs no more than the largest size. A negative or
// non-finite N keeps the size around it (the tag still opens a run its closing tag ends).
int TagSize(float value, float scale, int current) {
  float px = value * scale;
  if (!std::isfinite(px) || px < 0) return current;
  px = std::min(px, static_cast<float>(Font::kMaxPixelSize));
  return std::clamp(static_cast<int>(std::lround(px)), 1, Font::kMaxPixelSize);
}

// <sprite=N> or <sprite name="x"> (quotes optional): the sprite's index in the set, or -1.
int SpriteTag(std::string_view tag, const SpriteSetRef* set) {
  if (!set || tag.substr(0, 6) != "sprite") return -1;
  std::string_view rest = tag.substr(6);
  if (!rest.empty() && rest[0] == '=') {
    rest.remove_prefix(1);
    int index = -1;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    if (ec != std::errc() || p != rest.data() + rest.size()) return -1;
    return index >= 0 && static_cast<size_t>(index) < set->sprites.size() ? index : -1;
  }
  if (rest.substr(0, 6) != " name=") return -1;
  rest.remove_prefix(6);
  if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
    rest = rest.substr(1, rest.size() - 2);
  return set->IndexOf(rest);
}

// The same against a sprite set with an atlas: the character's index, or -1 (also for a
// character whose glyph is missing or has no height, which could not be scaled).
int AtlasSpriteTag(std::string_view tag, const SpriteAsset& set) {
  if (tag.substr(0, 6) != "sprite") return -1;
  std::string_view rest = tag.substr(6);
  int index = -1;
  if (!rest.empty() && rest[0] == '=') {
    rest.remove_prefix(1);
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    if (ec != std::errc() || p != rest.data() + rest.size()) return -1;
    if (index < 0 || static_cast<size_t>(index) >= set.characterTable.size()) return -1;
  } else {
    if (rest.substr(0, 6) != " name=") return -1;
    rest.remove_prefix(6);
    if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
      rest = rest.substr(1, rest.size() - 2);
    index = set.CharacterIndexByName(rest);
    if (index < 0 || static_cast<size_t>(index) >= set.characterTable.size()) return -1;
  }
  const SpriteGlyph* g = set.GlyphByIndex(set.characterTable[static_cast<size_t>(index)].glyphIndex);
  return g && g->metrics.height > 0 ? index : -1;
}

// Metrics of an atlas sprite at this layout's size: the glyph's own metrics scaled so that a
// character of scale 1 stands as tall as the ascender.
GlyphMetrics AtlasSpriteMetrics(const SpriteAsset& set, int index, const LineMetrics& lines, int size) {
  const SpriteCharacter& c = set.characterTable[static_cast<size_t>(index)];
  const SpriteGlyph* g = set.GlyphByIndex(c.glyphIndex);
  const float ref = lines.ascender > 0 ? lines.ascender : static_cast<float>(size);
  float f = ref * c.scale * g->scale / g->metrics.height;
  if (!(f >= 0) || f > 1e4f) f = 0;  // a NaN or absurd scale from data draws nothing
  const SpriteGlyphMetrics& m = g->metrics;
  return {m.horizontalAdvance * f, m.horizontalBearingX * f, m.horizontalBearingY * f, m.width * f, m.height * f, true};
}

// Reads a tag at text[pos] == '<'. True (pos past the tag) when it is one we understand; an
// inline sprite sets *sprite.
bool ReadTag(std::string_view text, size_t& pos, Markup& m, const TextSettings& s, int baseSize, int* sprite) {
  size_t end = text.find('>', pos);
  if (end == std::string_view::npos || end - pos > 64) return false;
  std::string_view tag = text.substr(pos + 1, end - pos - 1);
  if (int index = s.spriteAtlas ? AtlasSpriteTag(tag, *s.spriteAtlas) : SpriteTag(tag, s.sprites); index >= 0) {
    *sprite = index;
    pos = end + 1;
    return true;
  }
  bool closing = !tag.empty() && tag[0] == '/';
  if (closing) tag.remove_prefix(1);
  std::string_view name = tag.substr(0, tag.find('='));
  std::string_view value = name.size() < tag.size() ? tag.substr(name.size() + 1) : std::string_view{};
  if (name == "b" && value.empty()) {
    m.bold = std::max(0, m.bold + (closing ? -1 : 1));
  } else if (name == "i" && value.empty()) {
    m.italic = std::max(0, m.italic + (closing ? -1 : 1));
  } else if (name == "color") {
    if (closing) {
      if (m.colorDepth > 0) --m.colorDepth;
    } else {
      Color c = s.color;
      if (!ParseTagColor(value, c)) return false;
      if (m.colorDepth < Markup::kDepth) m.colors[m.colorDepth] = c;
      ++m.colorDepth;
    }
  } else if (name == "size") {
    if (closing) {
      if (m.sizeDepth > 0) --m.sizeDepth;
    } else {
      // A number of pixels; anything else (units, percentages, quotes) is text.
      float v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (value.empty() || ec != std::errc() || p != value.data() + value.size()) return false;
      const int px = TagSize(v, s.sizeTagScale, m.Size(baseSize));
      if (m.sizeDepth < Markup::kDepth) m.sizes[m.sizeDepth] = px;
      ++m.sizeDepth;
    }
  } else {
    return false;
  }
  pos = end + 1;
  return true;
}

}  // namespace

void LayoutText(std::string_view text, const TextSettings& s, TextLayoutResult& out) {
  out.Clear();
  if (!s.font || text.empty()) return;
  const Font& font = *s.font;
  const int size = std::clamp(s.fontSize, 1, Font::kMaxPixelSize);
  out.metrics = font.Lines(size, s.style);
  const bool baseBold = s.style == FontStyle::Bold || s.style == FontStyle::BoldAndItalic;
  const bool baseItalic = s.style == FontStyle::Italic || s.style == FontStyle::BoldAndItalic;

  // Line metrics of a run's size; most characters are at the text's own size, and runs are
  // long, so one remembered size saves the font's table lookup almost always.
  int lastSize = size;
  LineMetrics lastLines = out.metrics;
  auto linesAt = [&](int px) -> const LineMetrics& {
    if (px != lastSize) {
      lastSize = px;
      lastLines = px == size ? out.metrics : font.Lines(px, s.style);
    }
    return lastLines;
  };

  // Pass 1: characters with their metrics; '\n' stays as a hard break marker.
  Markup markup;
  size_t pos = 0;
  while (pos < text.size()) {
    LaidOutChar ch;
    ch.byteOffset = static_cast<uint32_t>(pos);
    if (s.richText && text[pos] == '<') {
      int sprite = -1;
      if (ReadTag(text, pos, markup, s, size, &sprite)) {
        if (sprite < 0) continue;
        // One em square standing on the descender line, or the atlas glyph's own metrics.
        ch.size = markup.Size(size);
        const LineMetrics& lines = linesAt(ch.size);
        const float em = static_cast<float>(ch.size);
        ch.c = 0xFFFC;
        ch.sprite = sprite;
        ch.style = s.style;
        ch.color = s.color;
        ch.glyph = s.spriteAtlas ? AtlasSpriteMetrics(*s.spriteAtlas, sprite, lines, ch.size)
                                 : GlyphMetrics{em, 0, em + lines.descender, em, em, true};
        ch.visible = true;
        out.chars.push_back(ch);
        continue;
      }
    }
    ch.c = ApplyCase(DecodeUtf8(text, pos), s.textCase);
    if (ch.c == '\r') continue;
    ch.style = Combine(baseBold || markup.bold > 0, baseItalic || markup.italic > 0);
    ch.color = markup.colorDepth > 0 ? markup.colors[std::min(markup.colorDepth, Markup::kDepth) - 1] : s.color;
    ch.size = markup.Size(size);
    if (ch.c != '\n') {
      ch.glyph = font.Glyph(ch.c, ch.size, ch.style);
      ch.visible = !IsSpace(ch.c) && ch.c >= 0x20 && ch.glyph.width > 0;
    }
    out.chars.push_back(ch);
  }
  if (out.chars.empty()) return;
  const int endSize = markup.Size(size);  // what an empty last line is measured at

  auto advance = [&](const LaidOutChar& ch) {
    float a = ch.glyph.advance + s.characterSpacing;
    if (IsSpace(ch.c)) a += s.wordSpacing;
    return a;
  };

  // A line is as tall as its tallest run: its top is the largest ascender above the baseline,
  // and below the baseline it keeps the largest rest of a line height (descender and gap). The
  // line spacing scales the distance between two baselines, so text of one size keeps
  // line height x spacing between its lines.
  float prevBaseline = 0, prevBelow = 0;
  auto placeLine = [&](LaidOutLine& line, uint32_t from, uint32_t to, int emptySize) {
    float above = 0, below = 0;
    if (from == to) {
      const LineMetrics& m = linesAt(emptySize);
      above = m.ascender;
      below = m.lineHeight - m.ascender;
    }
    for (uint32_t k = from; k < to; ++k) {
      const LineMetrics& m = linesAt(out.chars[k].size);
      above = std::max(above, m.ascender);
      below = std::max(below, m.lineHeight - m.ascender);
    }
    line.ascender = above;
    line.baseline = out.lines.empty() ? -above : prevBaseline - (prevBelow + above) * s.lineSpacing;
    line.bottom = below - line.baseline;
    prevBaseline = line.baseline;
    prevBelow = below;
  };
  // Truncating keeps only lines that end within the height; a little slack lets a height of
  // exactly n lines (computed by the caller in its own rounding) hold n lines.
  auto fits = [&](const LaidOutLine& line) { return !s.truncate || line.bottom <= s.maxHeight + 1e-3f; };
  auto cutFrom = [&](uint32_t firstChar) { out.chars.resize(firstChar); };

  // Pass 2: lines. A line that overflows the wrap width breaks after its last space, or before
  // its last break-anywhere character, or, for one long word, before the overflowing character.
  const bool wrap = s.wrapWidth > 0;
  const uint32_t n = static_cast<uint32_t>(out.chars.size());
  uint32_t i = 0;
  for (;;) {
    LaidOutLine line;
    line.firstChar = i;
    float x = 0;
    uint32_t breakAt = UINT32_MAX;  // first char of the next line if we wrap here
    uint32_t end = i;
    uint32_t next = i;
    bool hardBreak = false;
    for (; end < n; ++end) {
      LaidOutChar& ch = out.chars[end];
      if (ch.c == '\n') {
        hardBreak = true;
        break;
      }
      bool space = IsSpace(ch.c);
      if (wrap && !space && end > i && x + ch.glyph.advance > s.wrapWidth) {
        if (IsBreakAnywhere(ch.c)) breakAt = end;
        break;
      }
      x += advance(ch);
      if (space || IsBreakAnywhere(ch.c)) breakAt = end + 1;
    }
    if (end < n && !hardBreak) {
      // Wrapped: go back to the last opportunity on this line, if there is one.
      if (breakAt != UINT32_MAX && breakAt > i && breakAt <= end) end = breakAt;
      next = end;
    } else {
      next = end + (hardBreak ? 1 : 0);
    }
    line.charCount = end - i;
    placeLine(line, i, end, hardBreak ? out.chars[end].size : endSize);
    if (!fits(line)) {
      cutFrom(i);
      break;
    }
    float pen = 0;
    float inkWidth = 0;
    for (uint32_t k = i; k < end; ++k) {
      LaidOutChar& ch = out.chars[k];
      ch.line = static_cast<uint32_t>(out.lines.size());
      ch.x = pen;
      ch.baseline = line.baseline;
      pen += advance(ch);
      if (!IsSpace(ch.c)) inkWidth = pen - s.characterSpacing;
    }
    if (hardBreak) {
      LaidOutChar& nl = out.chars[end];
      nl.line = static_cast<uint32_t>(out.lines.size());
      nl.x = pen;
      nl.baseline = line.baseline;
    }
    line.width = std::max(0.f, inkWidth);
    out.width = std::max(out.width, line.width);
    out.lines.push_back(line);
    i = next;
    if (i >= n && !(hardBreak && end + 1 == n)) break;
    if (i >= n) {
      // A text ending in '\n' has an empty last line.
      LaidOutLine last;
      last.firstChar = n;
      placeLine(last, n, n, endSize);
      if (fits(last)) out.lines.push_back(last);
      break;
    }
  }
  out.height = out.lines.empty() ? 0 : out.lines.back().bottom;
}

}  // namespace engine
