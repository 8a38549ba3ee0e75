/*
 * Opens fonts with FreeType, measures and renders their glyphs, and decodes UTF-8. Load and
 * FromMemory both end in Open, but only Load keeps its result in the process-wide path cache.
 * Measurements go through Table, which holds one SizeTable per size and style, and Glyph fills it
 * on demand from LoadGlyph. A face has a single current size, shared by measuring, rendering and
 * kerning, so each of them compares m_currentSize and switches the face before using it. Two
 * mutexes guard the path cache and the creation and release of faces; the glyph tables have no
 * lock.
 */
#include "platform/engine/Font.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <fmt/format.h>

namespace engine {

namespace {

// One FreeType library for the process. Creating and destroying faces goes through it and is
// serialised by this mutex; a face is then used by its Font's owner only.
struct Library {
  FT_Library lib = nullptr;
  std::mutex mutex;
  Library() {
    // A null lib records the failure; Open checks it and reports the error.
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

Library& TheLibrary() {
  // Never destroyed: Fonts held by other statics may be released after main returns.
  static Library* library = new Library();
  return *library;
}

// The path is compared as text, so two spellings of one file's path are separate entries, as are
// two faces of one file.
struct CacheKey {
  std::string path;
  int face;
  bool operator<(const CacheKey& o) const { return path != o.path ? path < o.path : face < o.face; }
};

std::mutex g_cacheMutex;
// Hold g_cacheMutex while using the returned map.
std::map<CacheKey, std::shared_ptr<Font>>& PathCache() {
  static auto* cache = new std::map<CacheKey, std::shared_ptr<Font>>();
  return *cache;
}

// FreeType gives these values in 26.6 fixed point, 64 units to a pixel: 832 becomes 13 and 840
// becomes 13.125.
float Px(FT_Pos v) { return static_cast<float>(v) / 64.f; }

std::string FtError(FT_Error e) {
  const char* s = FT_Error_String(e);
  // FT_Error_String returns null when FreeType was built without its error texts.
  return s ? s : fmt::format("FreeType error {}", e);
}

// Sizes of zero or below become 1, so FreeType and the table keys only see positive sizes.
int ClampSize(int px) { return std::clamp(px, 1, Font::kMaxPixelSize); }

bool IsBold(FontStyle s) { return s == FontStyle::Bold || s == FontStyle::BoldAndItalic; }
bool IsItalic(FontStyle s) { return s == FontStyle::Italic || s == FontStyle::BoldAndItalic; }

}  // namespace

// Owns the FreeType face. Its release takes the library mutex, so a thread already holding that
// mutex must not drop the last reference to a Font.
struct Font::Face {
  FT_Face face = nullptr;
  ~Face() {
    if (!face) return;
    std::lock_guard lock(TheLibrary().mutex);
    FT_Done_Face(face);
  }
};

// Reads one character at pos, which must be less than s.size(), and moves pos past it. Malformed
// input yields U+FFFD and moves on by a single byte, so a caller's loop always advances and can
// pick up again at the next valid lead byte. A lone E2 82 at the end gives two replacements.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. For E2 82 AC, len is 3 and the mask 0x0F, leaving 2;
  // the next bytes make it 0x82 and then 0x20AC, the euro sign.
  char32_t cp = c & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80, for instance, decodes to 0, below the 0x800 minimum for three bytes, and ED A0 80
  // decodes to the surrogate D800.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

// The cache lock is not held while the file is read and opened, so a slow font does not block
// other loads. A cached font is returned without looking at the disk again, and failures are not
// cached, so a later call tries afresh.
std::shared_ptr<Font> Font::Load(const std::string& path, int faceIndex, std::string* error) {
  CacheKey key{path, faceIndex};
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = PathCache().find(key);
    if (it != PathCache().end()) return it->second;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = fmt::format("font file \"{}\" not found", path);
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has failbit set without eofbit and ends here.
  if (!in.good() && !in.eof()) {
    if (error) *error = fmt::format("font file \"{}\" could not be read", path);
    return nullptr;
  }
  std::string name = std::filesystem::path(path).stem().string();
  auto font = Open(std::move(name), path, std::move(bytes), faceIndex, error);
  if (!font) return nullptr;
  std::lock_guard lock(g_cacheMutex);
  // Two threads may open the same file at once; the first one kept wins.
  auto [it, added] = PathCache().emplace(key, font);
  return it->second;
}

// The empty path marks a font without a file. Each call opens a new Font.
std::shared_ptr<Font> Font::FromMemory(std::string name, std::vector<uint8_t> bytes, int faceIndex, std::string* error) {
  return Open(std::move(name), {}, std::move(bytes), faceIndex, error);
}

// Fonts still held elsewhere live on, but a later Load of the same path creates a separate object.
// Releasing a font here takes the library mutex while the cache mutex is held, so code needing
// both must lock in that order.
void Font::ClearCache() {
  std::lock_guard lock(g_cacheMutex);
  PathCache().clear();
}

std::shared_ptr<Font> Font::Open(std::string name, std::string path, std::vector<uint8_t> bytes, int faceIndex,
                                 std::string* error) {
  const std::string shown = path.empty() ? name : path;
  Library& library = TheLibrary();
  if (!library.lib) {
    if (error) *error = "FreeType could not be initialised";
    return nullptr;
  }
  if (bytes.empty()) {
    if (error) *error = fmt::format("font \"{}\" is empty", shown);
    return nullptr;
  }
  if (faceIndex < 0) {
    if (error) *error = fmt::format("font \"{}\": face index {} is negative", shown, faceIndex);
    return nullptr;
  }
  std::shared_ptr<Font> font(new Font());
  font->m_name = std::move(name);
  font->m_path = std::move(path);
  font->m_faceIndex = faceIndex;
  // FreeType reads from this buffer for as long as the face is open and makes no copy, so the
  // bytes move into the Font before the face is created and must not change afterwards.
  font->m_bytes = std::move(bytes);
  font->m_face = std::make_unique<Face>();
  FT_Error e;
  {
    std::lock_guard lock(library.mutex);
    e = FT_New_Memory_Face(library.lib, font->m_bytes.data(), static_cast<FT_Long>(font->m_bytes.size()), faceIndex,
                           &font->m_face->face);
  }
  if (e != 0) {
    // Keeps the Face destructor from releasing a face that was never opened.
    font->m_face->face = nullptr;
    if (error) *error = fmt::format("font \"{}\" could not be opened: {}", shown, FtError(e));
    return nullptr;
  }
  FT_Face f = font->m_face->face;
  // Bitmap-only faces have no scalable metrics to measure at an arbitrary size.
  if (!FT_IS_SCALABLE(f)) {
    if (error) *error = fmt::format("font \"{}\" has no scalable outlines", shown);
    return nullptr;
  }
  font->m_family = f->family_name ? f->family_name : "";
  font->m_hasKerning = FT_HAS_KERNING(f);
  return font;
}

// Defined here because destroying m_face needs the complete Face type.
Font::~Font() = default;

bool Font::HasCharacter(char32_t c) const { return FT_Get_Char_Index(m_face->face, c) != 0; }

// The returned reference lasts only until the tables are next cleared, which a later call to this
// method or to Glyph may do.
Font::SizeTable& Font::Table(int pixelSize, FontStyle style) const {
  // The factor 4 leaves room for style values 0 to 3: size 20 with style 2 gives 82, and size 21
  // starts at 84.
  int key = pixelSize * 4 + static_cast<int>(style);
  auto it = m_tables.find(key);
  if (it != m_tables.end()) return *it->second;
  // Each size a script asks for makes a table; a walk over every size starts the cache over.
  if (m_tables.size() >= kMaxCachedSizes) {
    m_tables.clear();
    m_cachedGlyphs = 0;
  }
  auto table = std::make_unique<SizeTable>();
  FT_Face f = m_face->face;
  if (m_currentSize != pixelSize) {
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize));
    m_currentSize = pixelSize;
  }
  const FT_Size_Metrics& m = f->size->metrics;
  table->lines.ascender = Px(m.ascender);
  table->lines.descender = Px(m.descender);
  table->lines.lineHeight = Px(m.height);
  return *m_tables.emplace(key, std::move(table)).first->second;
}

GlyphMetrics Font::LoadGlyph(char32_t c, int pixelSize, FontStyle style) const {
  FT_Face f = m_face->face;
  // Table does not switch the face when it finds a cached entry. With tables for 20 and 30 and the
  // face last set to 30, a new glyph at 20 has to switch it back here.
  if (m_currentSize != pixelSize) {
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize));
    m_currentSize = pixelSize;
  }
  GlyphMetrics g;
  FT_UInt index = FT_Get_Char_Index(f, c);
  // Index 0 is the font's missing-glyph shape. It is still measured, so an absent character gets
  // that shape's metrics with present false.
  g.present = index != 0;
  // Outlines without hinting: the metrics scale smoothly with the size, as text fitting expects.
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return g;
  FT_GlyphSlot slot = f->glyph;
  // A face without its own bold or italic is drawn synthesised; measure it the same way.
  if (IsBold(style) && !(f->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(slot);
  if (IsItalic(style) && !(f->style_flags & FT_STYLE_FLAG_ITALIC)) FT_GlyphSlot_Oblique(slot);
  g.advance = Px(slot->metrics.horiAdvance);
  g.bearingX = Px(slot->metrics.horiBearingX);
  g.bearingY = Px(slot->metrics.horiBearingY);
  g.width = Px(slot->metrics.width);
  g.height = Px(slot->metrics.height);
  return g;
}

LineMetrics Font::Lines(int pixelSize, FontStyle style) const { return Table(ClampSize(pixelSize), style).lines; }

GlyphMetrics Font::Glyph(char32_t c, int pixelSize, FontStyle style) const {
  pixelSize = ClampSize(pixelSize);
  SizeTable* table = &Table(pixelSize, style);
  // ASCII glyphs sit in a flat array with a loaded flag each. They add to m_cachedGlyphs but never
  // trigger the reset below, since a table holds at most 128 of them.
  if (c < 128) {
    if (!table->asciiLoaded[c]) {
      table->ascii[c] = LoadGlyph(c, pixelSize, style);
      table->asciiLoaded[c] = true;
      ++m_cachedGlyphs;
    }
    return table->ascii[c];
  }
  auto it = table->others.find(c);
  if (it != table->others.end()) return it->second;
  if (m_cachedGlyphs >= kMaxCachedGlyphs) {
    m_tables.clear();
    m_cachedGlyphs = 0;
    // Clearing destroyed the table that the pointer referred to, so it must be fetched again
    // before the insert.
    table = &Table(pixelSize, style);
  }
  GlyphMetrics g = LoadGlyph(c, pixelSize, style);
  table->others.emplace(c, g);
  ++m_cachedGlyphs;
  return g;
}

bool Font::RenderGlyph(char32_t c, int pixelSize, FontStyle style, GlyphBitmap& out) const {
  // Emptied first, so a failed call does not leave an earlier glyph in out.
  out = {};
  pixelSize = ClampSize(pixelSize);
  FT_Face f = m_face->face;
  if (m_currentSize != pixelSize) {
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize));
    m_currentSize = pixelSize;
  }
  FT_UInt index = FT_Get_Char_Index(f, c);
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = f->glyph;
  // Both effects alter the outline in the slot, so they must come before FT_Render_Glyph turns it
  // into pixels. They match LoadGlyph, which keeps the picture in step with its metrics.
  if (IsBold(style) && !(f->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(slot);
  if (IsItalic(style) && !(f->style_flags & FT_STYLE_FLAG_ITALIC)) FT_GlyphSlot_Oblique(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Rows in FreeType's bitmap are pitch bytes apart, which may exceed the width, while coverage
    // is packed. With width 5 and pitch 8, row 2 is read from byte 16 and written at 10.
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::copy_n(row, out.width, out.coverage.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  return true;
}

float Font::Kerning(char32_t left, char32_t right, int pixelSize) const {
  if (!m_hasKerning) return 0;
  pixelSize = ClampSize(pixelSize);
  FT_Face f = m_face->face;
  if (m_currentSize != pixelSize) {
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize));
    m_currentSize = pixelSize;
  }
  FT_Vector k{};
  // Unfitted kerning is scaled to the current size but not rounded to whole pixels, so -96 comes
  // back as -1.5, drawing the pair closer.
  if (FT_Get_Kerning(f, FT_Get_Char_Index(f, left), FT_Get_Char_Index(f, right), FT_KERNING_UNFITTED, &k) != 0) return 0;
  return Px(k.x);
}

}  // namespace engine
