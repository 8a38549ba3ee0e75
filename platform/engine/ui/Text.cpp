/*
 * Measures and lays out a text, keeping the results until an input in their key changes. Each kind
 * of question has its own cache slot, so asking for the preferred width does not evict the drawn
 * layout. layout() first settles the size, by a best-fit search if enabled, and then lays out at
 * that size. Without a font, the preferred sizes are estimated by arithmetic and the fit search is
 * skipped.
 */
#include "platform/engine/ui/Text.h"

#include <algorithm>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"

namespace engine {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): the two bytes C3 A9 count as
// one.
size_t CodePointCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// maxHeight matters only when cutting, so a height change alone does not redo an uncut layout. The
// string comparison comes last, after the cheap tests.
bool Text::Key::Matches(const Text& t, int sz, float wrap, bool cut, float height) const {
  return font == t.font.get() && size == sz && style == t.fontStyle && wrapWidth == wrap &&
         lineSpacing == t.lineSpacing && richText == t.richText && truncate == cut && (!cut || maxHeight == height) &&
         text == t.text;
}

float Text::RectWidth() const {
  const SceneObject* o = sceneObject();
  const RectTransform* rt = o ? o->rectTransform() : nullptr;
  return rt ? rt->rect().width : 0.f;
}

float Text::RectHeight() const {
  const SceneObject* o = sceneObject();
  const RectTransform* rt = o ? o->rectTransform() : nullptr;
  return rt ? rt->rect().height : 0.f;
}

float Text::WrapWidth() const {
  return horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(0.f, RectWidth()) : 0.f;
}

// The returned reference points into the slot, and the next call that lays out into the same slot
// overwrites it.
const TextLayoutResult& Text::LayoutAt(Cached& slot, int size, float wrap, bool truncate, float maxHeight) const {
  if (slot.valid && slot.key.Matches(*this, size, wrap, truncate, maxHeight)) return slot.result;
  // Assigning into the kept strings and vectors reuses their capacity.
  slot.key.text.assign(text);
  slot.key.font = font.get();
  slot.key.size = size;
  slot.key.style = fontStyle;
  slot.key.wrapWidth = wrap;
  slot.key.lineSpacing = lineSpacing;
  slot.key.richText = richText;
  slot.key.truncate = truncate;
  slot.key.maxHeight = maxHeight;
  TextSettings s;
  s.font = font.get();
  s.fontSize = size;
  s.style = fontStyle;
  s.lineSpacing = lineSpacing;
  s.wrapWidth = wrap;
  s.richText = richText;
  s.color = color;
  s.truncate = truncate;
  s.maxHeight = maxHeight;
  LayoutText(text, s, slot.result);
  slot.valid = true;
  ++m_layouts;
  return slot.result;
}

float Text::preferredWidth() const {
  if (!font) {
    size_t widest = 0;
    size_t start = 0;
    std::string_view all(text);
    // The <= lets an empty last line take its turn; the loop ends once start is one past the size.
    // "ab\nabcd" at size 14 gives 4 * 14 * 0.5 = 28.
    while (start <= all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      widest = std::max(widest, CodePointCount(all.substr(start, end - start)));
      start = end + 1;
    }
    return static_cast<float>(widest) * static_cast<float>(fontSize) * 0.5f;
  }
  return LayoutAt(m_unwrapped, fontSize, 0).width;
}

float Text::preferredHeight() const {
  if (!font) {
    if (text.empty()) return 0;
    // Only explicit newlines count as lines here, not wrapping: two lines at size 10 and spacing 1
    // give 24.
    size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return static_cast<float>(lines) * static_cast<float>(fontSize) * 1.2f * lineSpacing;
  }
  return LayoutAt(m_wrapped, fontSize, WrapWidth()).height;
}

int Text::BestFitSize() const {
  const float wrap = WrapWidth();
  const float width = RectWidth();
  const float height = RectHeight();
  int lo = std::clamp(resizeTextMinSize, 1, Font::kMaxPixelSize);
  // Using lo as the lower bound keeps the range valid when the settings are reversed: a minimum of
  // 50 and a maximum of 40 search only size 50.
  int hi = std::clamp(resizeTextMaxSize, lo, Font::kMaxPixelSize);
  if (m_fit.valid && m_fit.key.Matches(*this, 0, wrap) && m_fit.minSize == lo && m_fit.maxSize == hi &&
      m_fit.width == width && m_fit.height == height)
    return m_fit.size;
  // When wrapping, only the height decides; in Overflow mode the widest line must fit too.
  auto fits = [&](int size) {
    const TextLayoutResult& r = LayoutAt(m_probe, size, wrap);
    if (r.height > height) return false;
    return horizontalOverflow == HorizontalWrapMode::Wrap || r.width <= width;
  };
  // Taller sizes need at least as many lines, so fitting is monotonic in the size: the largest
  // fitting size is found by halving. The minimum is the floor even when it does not fit.
  int best = lo;
  // For 10..40 with 22 the largest that fits, this tries 25, 17, 21, 23 and 22: five layouts
  // instead of up to 31.
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (fits(mid)) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  m_fit.key.text.assign(text);
  m_fit.key.font = font.get();
  // The answer covers a range of sizes, so the key holds 0, the same value the lookup above
  // passes, and the limits are compared separately.
  m_fit.key.size = 0;
  m_fit.key.style = fontStyle;
  m_fit.key.wrapWidth = wrap;
  m_fit.key.lineSpacing = lineSpacing;
  m_fit.key.richText = richText;
  // Computed again from the settings because the search has moved lo and hi.
  m_fit.minSize = std::clamp(resizeTextMinSize, 1, Font::kMaxPixelSize);
  m_fit.maxSize = std::clamp(resizeTextMaxSize, m_fit.minSize, Font::kMaxPixelSize);
  m_fit.width = width;
  m_fit.height = height;
  m_fit.size = best;
  m_fit.valid = true;
  return best;
}

int Text::fontSizeUsedForBestFit() const {
  if (!resizeTextForBestFit || !font) return fontSize;
  return BestFitSize();
}

// Truncation still matters with best fit on, since the minimum size may be too tall for the
// rectangle.
const TextLayoutResult& Text::layout() const {
  const bool truncate = verticalOverflow == VerticalWrapMode::Truncate;
  return LayoutAt(m_drawn, fontSizeUsedForBestFit(), WrapWidth(), truncate, truncate ? RectHeight() : 0.f);
}

}  // namespace engine
