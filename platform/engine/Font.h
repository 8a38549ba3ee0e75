// Fonts as the text components see them: the face of a font file opened through FreeType, with
// its line and glyph metrics cached per pixel size and style, so measuring unchanged text costs
// table lookups only. Main thread, like every engine object; opening a face may happen anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

// Horizontal metrics of one glyph in pixels, y up from the baseline.
struct GlyphMetrics {
  float advance = 0;
  float bearingX = 0;  // left edge of the ink from the pen position
  float bearingY = 0;  // top of the ink above the baseline
  float width = 0;
  float height = 0;
  bool present = false;  // the font has the character (otherwise these are its missing-glyph box)
};

// A glyph drawn at one size: 8-bit coverage, rows top first; left and top place its top-left
// corner from the pen position on the baseline (top is up).
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<uint8_t> coverage;
};

// Vertical metrics of a font at one size, in pixels: ascender above and descender below the
// baseline (negative), and the distance between two baselines.
struct LineMetrics {
  float ascender = 0;
  float descender = 0;
  float lineHeight = 0;
};

class Font {
 public:
  // The face of a font file (faceIndex picks one face of a collection such as a .ttc), cached by
  // path and index: loading the same file again returns the same Font. Null, with the reason in
  // *error, when the file is missing or not a font.
  static std::shared_ptr<Font> Load(const std::string& path, int faceIndex = 0, std::string* error = nullptr);
  // A face from bytes content handed over (not cached; the Font keeps the bytes).
  static std::shared_ptr<Font> FromMemory(std::string name, std::vector<uint8_t> bytes, int faceIndex = 0,
                                          std::string* error = nullptr);
  // Forgets the path cache (Fonts already handed out stay valid).
  static void ClearCache();

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The name content knows the font by (the file name without directory and extension).
  const std::string& name() const { return m_name; }
  const std::string& path() const { return m_path; }
  const std::string& familyName() const { return m_family; }
  int faceIndex() const { return m_faceIndex; }

  bool HasCharacter(char32_t c) const;
  // Metrics at a pixel size, clamped to [1, kMaxPixelSize].
  LineMetrics Lines(int pixelSize, FontStyle style = FontStyle::Normal) const;
  GlyphMetrics Glyph(char32_t c, int pixelSize, FontStyle style = FontStyle::Normal) const;
  // Draws a glyph (anti-aliased, unhinted like the metrics). False for a character the font
  // cannot draw; an empty bitmap for one without ink (a space).
  bool RenderGlyph(char32_t c, int pixelSize, FontStyle style, GlyphBitmap& out) const;
  // The horizontal kerning between two characters at a size (0 without a kerning table).
  float Kerning(char32_t left, char32_t right, int pixelSize) const;

  static constexpr int kMaxPixelSize = 1000;
  // Cached glyphs of one font over all sizes; past it the cache starts over, so a script that
  // walks every size and character cannot grow memory without bound.
  static constexpr size_t kMaxCachedGlyphs = 1 << 16;
  static constexpr size_t kMaxCachedSizes = 256;

  // Glyphs held in the cache now (tests, diagnostics).
  size_t cachedGlyphCount() const { return m_cachedGlyphs; }

 private:
  struct Face;
  struct SizeTable {
    LineMetrics lines;
    GlyphMetrics ascii[128];
    bool asciiLoaded[128] = {};
    std::unordered_map<char32_t, GlyphMetrics> others;
  };

  Font() = default;
  static std::shared_ptr<Font> Open(std::string name, std::string path, std::vector<uint8_t> bytes, int faceIndex,
                                    std::string* error);
  SizeTable& Table(int pixelSize, FontStyle style) const;
  GlyphMetrics LoadGlyph(char32_t c, int pixelSize, FontStyle style) const;

  std::string m_name;
  std::string m_path;
  std::string m_family;
  int m_faceIndex = 0;
  std::vector<uint8_t> m_bytes;  // the face reads from these for its whole life
  std::unique_ptr<Face> m_face;
  bool m_hasKerning = false;
  // Keyed by pixel size * 4 + style; tables never move once made (unique_ptr).
  mutable std::unordered_map<int, std::unique_ptr<SizeTable>> m_tables;
  mutable size_t m_cachedGlyphs = 0;
  mutable int m_currentSize = 0;  // the size the FreeType face is set to now
};

// The UTF-8 code points of s, invalid bytes decoded as U+FFFD one byte each; `next` moves past
// the code point at `pos`.
char32_t DecodeUtf8(std::string_view s, size_t& pos);

}  // namespace engine
