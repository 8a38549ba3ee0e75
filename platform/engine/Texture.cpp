// Texture pixels, their caps, sampling and the PNG round trip.
#include "platform/engine/Texture.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Log.h"
#include "platform/engine/Png.h"

namespace engine {
namespace {

// Both ends are settled before the multiplication, so the rounded value fits a byte; 0.5 becomes
// 127.5 and rounds to 128.
uint8_t ToByte(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return uint8_t(std::lround(v * 255.f));
}

// Counts successful creations only and never goes down, so it is not the number of live targets.
uint64_t g_renderTexturesMade = 0;

// A plain pointer that owns nothing; Release and the destructor reset it when it points at their
// own texture.
RenderTexture*& ActiveTarget() {
  static RenderTexture* active = nullptr;
  return active;
}

}  // namespace

Color32 ToColor32(Color c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }
Color ToColor(Color32 c) { return {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f}; }

// Callers get a reference they may change; new caps apply to later checks, not to textures that
// already exist.
TextureCaps& DefaultTextureCaps() {
  static TextureCaps caps;
  return caps;
}

bool CheckTextureSize(int width, int height, const TextureCaps& caps, std::string* why) {
  auto no = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (width <= 0 || height <= 0) return no(fmt::format("size {}x{} is not positive", width, height));
  if (width > caps.maxDimension || height > caps.maxDimension)
    return no(fmt::format("size {}x{} has a side above {}", width, height, caps.maxDimension));
  // Widened before multiplying so the product cannot overflow an int. With the default caps
  // 8192x4096 is exactly at the limit and passes, while 8192x8192 is refused.
  if (int64_t(width) * height > caps.maxPixels)
    return no(fmt::format("size {}x{} is more than {} pixels", width, height, caps.maxPixels));
  return true;
}

// The size is checked before any member changes, so a refusal leaves the texture as it was.
bool Texture::Allocate(int width, int height, std::string_view what) {
  std::string why;
  if (!CheckTextureSize(width, height, DefaultTextureCaps(), &why)) {
    Log::Errorf("{} refused: {}", what, why);
    return false;
  }
  m_width = width;
  m_height = height;
  m_pixels.assign(size_t(width) * size_t(height), Color32{});
  return true;
}

Color32 Texture::Texel(int x, int y) const {
  // Also keeps a texture without a size away from the modulo by zero and the inverted clamp range
  // below.
  if (m_pixels.empty()) return {};
  if (wrapMode == TextureWrapMode::Repeat) {
    x %= m_width;
    y %= m_height;
    // C++ keeps the dividend's sign in %, so at width 4 an x of -1 stays -1 and needs the extra 4
    // to become 3.
    if (x < 0) x += m_width;
    if (y < 0) y += m_height;
  } else {
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
  }
  return m_pixels[size_t(y) * m_width + x];
}

Color Texture::Sample(float u, float v) const {
  // NaN and infinities have no int value, so they must be stopped before the casts below.
  if (m_pixels.empty() || !std::isfinite(u) || !std::isfinite(v)) return {0, 0, 0, 0};
  // Pixel centres lie at half steps: at width 4, u 0.125 gives 0, exactly pixel 0, and u 0.5 gives
  // 1.5, midway between pixels 1 and 2.
  float fx = u * m_width - 0.5f;
  float fy = v * m_height - 0.5f;
  // Adding the half back selects the pixel that contains the point. floor rather than a plain cast
  // keeps coordinates below zero going down, which wrapping relies on.
  if (filterMode == FilterMode::Point) return ToColor(Texel(int(std::floor(fx + 0.5f)), int(std::floor(fy + 0.5f))));
  float x0f = std::floor(fx), y0f = std::floor(fy);
  int x0 = int(x0f), y0 = int(y0f);
  float tx = fx - x0f, ty = fy - y0f;
  // a and b are the lower pair, c and d the upper one. Neighbours past an edge are left to Texel,
  // which wraps or clamps them.
  Color32 a = Texel(x0, y0), b = Texel(x0 + 1, y0), c = Texel(x0, y0 + 1), d = Texel(x0 + 1, y0 + 1);
  // Blends along x in both rows, then between the rows by ty. The bytes are promoted to int, so q
  // - p may be negative.
  auto mix = [&](uint8_t p, uint8_t q, uint8_t r, uint8_t s) {
    float bottom = p + (q - p) * tx, top = r + (s - r) * tx;
    return (bottom + (top - bottom) * ty) / 255.f;
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, std::string_view name) {
  std::shared_ptr<Texture2D> t(new Texture2D());
  if (!t->Allocate(width, height, fmt::format("texture \"{}\"", name))) return nullptr;
  t->name = name;
  // Both copies must have the same size, because the staged one is indexed with m_width and
  // checked against the shared width and height.
  t->m_staged = t->m_pixels;
  return t;
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::span<const std::byte> bytes, std::string_view name,
                                              std::string* error) {
  std::shared_ptr<Texture2D> t(new Texture2D());
  // Set before decoding because LoadImage puts the name in its error message.
  t->name = name;
  if (!t->LoadImage(bytes, error)) return nullptr;
  return t;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
  return m_staged[size_t(y) * m_width + x];
}

bool Texture2D::SetPixel32(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
  m_staged[size_t(y) * m_width + x] = c;
  m_dirty = true;
  return true;
}

bool Texture2D::GetPixels32(int x, int y, int w, int h, std::vector<Color32>& out) const {
  // The sums are made in 64 bits so a large x or w cannot overflow and slip past the test. An
  // empty block inside the texture succeeds and leaves out empty.
  if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > m_width || int64_t(y) + h > m_height) return false;
  out.resize(size_t(w) * size_t(h));
  for (int row = 0; row < h; ++row)
    std::copy_n(m_staged.begin() + ptrdiff_t(size_t(y + row) * m_width + x), w, out.begin() + ptrdiff_t(size_t(row) * w));
  return true;
}

bool Texture2D::SetPixels32(int x, int y, int w, int h, std::span<const Color32> block) {
  // The bounds and the count are both checked before the first row is copied, so a refused block
  // changes nothing.
  if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > m_width || int64_t(y) + h > m_height ||
      block.size() != size_t(w) * size_t(h))
    return false;
  for (int row = 0; row < h; ++row)
    std::copy_n(block.begin() + ptrdiff_t(size_t(row) * w), w, m_staged.begin() + ptrdiff_t(size_t(y + row) * m_width + x));
  m_dirty = true;
  return true;
}

void Texture2D::Fill(Color32 c) {
  std::fill(m_staged.begin(), m_staged.end(), c);
  m_dirty = true;
}

void Texture2D::Apply() {
  // Copies the whole texture, so batch the writes and call this once; with nothing staged it costs
  // nothing.
  if (m_dirty) m_pixels = m_staged;
  m_dirty = false;
}

std::string Texture2D::EncodeToPNG() const {
  // Reads the drawn pixels, so writes still waiting for Apply are not in the PNG.
  std::string png = EncodePng(m_width, m_height, m_pixels, /*bottomUp=*/true);
  if (png.empty()) Log::Errorf("texture \"{}\" could not be encoded as PNG", name);
  return png;
}

bool Texture2D::LoadImage(std::span<const std::byte> bytes, std::string* error) {
  std::string why;
  auto decoded = DecodePng(bytes, DefaultTextureCaps(), &why);
  if (!decoded) {
    Log::Errorf("texture \"{}\": {}", name, why);
    if (error) *error = why;
    return false;
  }
  // Members change only after decoding has succeeded. The size comes first because the row copy
  // below uses it: with 3 rows, row 0 is taken from file row 2.
  m_width = decoded->width;
  m_height = decoded->height;
  m_pixels.resize(decoded->pixels.size());
  // The file holds the top row first; this engine keeps the bottom row first.
  for (int row = 0; row < m_height; ++row)
    std::copy_n(decoded->pixels.begin() + ptrdiff_t(size_t(m_height - 1 - row) * m_width), m_width,
                m_pixels.begin() + ptrdiff_t(size_t(row) * m_width));
  // Staged writes that were never applied are dropped here, and both copies start out equal.
  m_staged = m_pixels;
  m_dirty = false;
  return true;
}

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depthBufferBits, std::string_view name) {
  // Raised before Allocate, which would refuse a side below 1.
  if (width < 1 || height < 1) {
    Log::Warningf("render texture \"{}\" of {}x{}: sides below 1 become 1", name, width, height);
    width = std::max(width, 1);
    height = std::max(height, 1);
  }
  std::shared_ptr<RenderTexture> t(new RenderTexture());
  if (!t->Allocate(width, height, fmt::format("render texture \"{}\"", name))) return nullptr;
  ++g_renderTexturesMade;
  t->name = name;
  t->m_depth = depthBufferBits;
  return t;
}

// The format is not passed on, as ARGB32 is the only one; the filter mode is set afterwards
// because the other overload does not take it.
std::shared_ptr<RenderTexture> RenderTexture::Create(const RenderTextureDescriptor& desc, std::string_view name) {
  auto t = Create(desc.width, desc.height, desc.depthBufferBits, name);
  if (t) t->filterMode = desc.filterMode;
  return t;
}

RenderTextureDescriptor RenderTexture::descriptor() const {
  return {m_width, m_height, m_depth, RenderTextureFormat::ARGB32, filterMode};
}

RenderTexture::~RenderTexture() {
  // Without this the active pointer would dangle once its target is destroyed.
  if (ActiveTarget() == this) ActiveTarget() = nullptr;
}

// Does nothing after Release, when no pixels are left.
void RenderTexture::Clear(Color32 c) { std::fill(m_pixels.begin(), m_pixels.end(), c); }

void RenderTexture::Release() {
  if (m_released) return;
  m_released = true;
  if (ActiveTarget() == this) ActiveTarget() = nullptr;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<Color32>().swap(m_pixels);
}

uint64_t RenderTexture::createdCount() { return g_renderTexturesMade; }

RenderTexture* RenderTexture::active() { return ActiveTarget(); }
// Takes no ownership, so the caller must keep the target alive while drawing into it.
void RenderTexture::SetActive(RenderTexture* target) { ActiveTarget() = target; }

std::shared_ptr<Texture2D> ReadPixels(const Texture& source) {
  auto copy = Texture2D::Create(source.width(), source.height(), source.name);
  if (!copy) return nullptr;
  // A released render texture keeps its size but has no pixels, so the counts differ and the copy
  // stays transparent black.
  if (source.pixels().size() == copy->pixels().size())
    copy->SetPixels32(0, 0, source.width(), source.height(), source.pixels());
  // SetPixels32 wrote only the staged copy; without Apply, pixels() and EncodeToPNG would still
  // see the blank texture.
  copy->Apply();
  return copy;
}

}  // namespace engine
