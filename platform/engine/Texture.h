// Textures as pixels the host can read: Texture2D (RGBA8, readable copy, set/get/apply, PNG in
// and out) and RenderTexture (a target the CPU pipeline draws into). Rows are stored bottom
// row first, so pixel (0, 0) is the bottom-left corner as in sprite rectangles and screen
// points. Sizes are capped before anything is allocated. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Graphic.h"
#include "platform/engine/Math.h"

namespace engine {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr bool operator==(const Color32&) const = default;
};

Color32 ToColor32(Color c);
Color ToColor(Color32 c);

enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrapMode { Repeat, Clamp };

// One bound for every texture the host makes or decodes: a side of at most 8192 pixels and at
// most 32 M pixels (128 MB of RGBA8), whichever is smaller.
struct TextureCaps {
  int maxDimension = 8192;
  int64_t maxPixels = int64_t(32) << 20;
};
// The process-wide caps; tests lower them to reach the refusals cheaply.
TextureCaps& DefaultTextureCaps();
// Whether width x height is allowed; otherwise *why says what is wrong.
bool CheckTextureSize(int width, int height, const TextureCaps& caps, std::string* why);

class Texture {
 public:
  virtual ~Texture() = default;
  int width() const { return m_width; }
  int height() const { return m_height; }
  std::string name;
  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Clamp;

  // The pixels as drawn, bottom row first, width x height entries. Every texture of this
  // engine keeps them in memory; `isReadable` only decides what scripts may read.
  std::span<const Color32> pixels() const { return m_pixels; }
  std::span<Color32> mutablePixels() { return m_pixels; }
  // Nearest pixel, clamped or wrapped at the edges by wrapMode.
  Color32 Texel(int x, int y) const;
  // u, v in [0, 1] (bottom-left origin); bilinear unless filterMode is Point.
  Color Sample(float u, float v) const;

 protected:
  Texture() = default;
  bool Allocate(int width, int height, std::string_view what);
  int m_width = 0;
  int m_height = 0;
  std::vector<Color32> m_pixels;
};

class Texture2D : public Texture {
 public:
  // Null (and an error logged) for a size that is zero, negative or above the caps. The new
  // texture is transparent black.
  static std::shared_ptr<Texture2D> Create(int width, int height, std::string_view name = {});
  // Decodes PNG bytes; null with the reason logged (and in *error) when they are not a PNG
  // or exceed the caps.
  static std::shared_ptr<Texture2D> FromPng(std::span<const std::byte> bytes, std::string_view name = {},
                                            std::string* error = nullptr);

  // Sprites may copy pixels out of readable textures only; content marks what it wants read.
  bool isReadable = true;

  // Out-of-range reads answer transparent black; out-of-range writes are ignored. Writes go to
  // the staged copy until Apply.
  Color32 GetPixel32(int x, int y) const;
  Color GetPixel(int x, int y) const { return ToColor(GetPixel32(x, y)); }
  bool SetPixel32(int x, int y, Color32 c);
  bool SetPixel(int x, int y, Color c) { return SetPixel32(x, y, ToColor32(c)); }
  // A block of pixels, row by row from (x, y); false (nothing copied) when the block leaves the
  // texture or the count does not match.
  bool GetPixels32(int x, int y, int blockWidth, int blockHeight, std::vector<Color32>& out) const;
  bool SetPixels32(int x, int y, int blockWidth, int blockHeight, std::span<const Color32> block);
  // Fills every staged pixel.
  void Fill(Color32 c);
  // Makes staged writes visible to drawing (pixels()).
  void Apply();
  // Whether writes are waiting for Apply.
  bool dirty() const { return m_dirty; }

  // The drawn pixels as PNG bytes (RGBA8, top row first as PNG wants).
  std::string EncodeToPNG() const;
  // Replaces size and pixels with a decoded PNG; false (texture unchanged) on failure.
  bool LoadImage(std::span<const std::byte> bytes, std::string* error = nullptr);

 private:
  Texture2D() = default;
  std::vector<Color32> m_staged;  // what Get/Set see; pixels() after Apply
  bool m_dirty = false;
};

enum class RenderTextureFormat { ARGB32 };

struct RenderTextureDescriptor {
  int width = 0;
  int height = 0;
  int depthBufferBits = 0;
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  FilterMode filterMode = FilterMode::Bilinear;
};

class RenderTexture : public Texture {
 public:
  // Sizes below 1 become 1 (a tiny camera still gets a target) and are logged; above the caps
  // it is null with an error logged.
  static std::shared_ptr<RenderTexture> Create(int width, int height, int depthBufferBits = 0,
                                               std::string_view name = {});
  static std::shared_ptr<RenderTexture> Create(const RenderTextureDescriptor& desc, std::string_view name = {});
  // Render textures made so far in this process (tests check that frames reuse them).
  static uint64_t createdCount();
  ~RenderTexture() override;
  int depth() const { return m_depth; }
  RenderTextureDescriptor descriptor() const;
  void Clear(Color32 c);
  // Releases the pixels (the texture keeps its size but draws as empty); idempotent.
  void Release();
  bool released() const { return m_released; }

  // Where immediate draws go; null: nothing is drawn. Main thread.
  static RenderTexture* active();
  static void SetActive(RenderTexture* target);
  // Unlike the staged Texture2D, a render target is drawn into directly.
  void SetPixelDirect(int x, int y, Color32 c) {
    if (x >= 0 && y >= 0 && x < m_width && y < m_height) m_pixels[size_t(y) * m_width + x] = c;
  }

 private:
  RenderTexture() = default;
  int m_depth = 0;
  bool m_released = false;
};

// A copy of a render target's pixels as a readable texture (what a screenshot encodes).
std::shared_ptr<Texture2D> ReadPixels(const Texture& source);

}  // namespace engine
