// The blit kernels. The blur runs on 8-bit channels with the binomial weights 1 4 6 4 1 (/16),
// so each pass is a few adds and shifts per byte that the compiler vectorises.
#include "platform/engine/Blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/engine/Log.h"

namespace engine {
namespace {

// The kernels below are plain loops over bytes; on x86-64 they are also built for AVX2 and the
// loader picks the best the machine has (twice the lanes of the SSE2 baseline). Not under TSan:
// the loader runs the clones' resolver before the sanitizer's runtime is up, and its
// instrumented entry crashes every binary that links the engine.
#if defined(__SANITIZE_THREAD__)
#define GORSE_NO_VECTOR_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GORSE_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(GORSE_NO_VECTOR_CLONES)
#define GORSE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GORSE_VECTOR_CLONES
#endif

// out[i] = (a + e + 4 (b + d) + 6 c + 8) / 16: the binomial taps, exact in 16 bits (<= 4088).
GORSE_VECTOR_CLONES
void Taps5(const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
           const uint8_t* __restrict d, const uint8_t* __restrict e, uint8_t* __restrict out, size_t n) {
  for (size_t i = 0; i < n; ++i)
    out[i] = uint8_t((uint16_t(a[i] + e[i]) + uint16_t((b[i] + d[i]) << 2) + uint16_t(c[i] * 6) + 8) >> 4);
}

int BlurStep(float spread) {
  float s = std::isfinite(spread) ? std::clamp(spread, 0.f, kMaxBlurSpread) : 0.f;
  return 1 + int(std::lround(s));
}

void BlurRows(const Color32* src, Color32* dst, int w, int h, bool horizontal, float spread) {
  const int step = BlurStep(spread);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  const size_t rowBytes = size_t(w) * 4;
  if (horizontal) {
    const int lo = std::min(2 * step, w), hi = std::max(lo, w - 2 * step);
    const ptrdiff_t o1 = ptrdiff_t(step) * 4, o2 = 2 * o1;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = in + size_t(y) * rowBytes;
      uint8_t* o = out + size_t(y) * rowBytes;
      // Interior: every tap lands inside the row.
      const uint8_t* c = row + size_t(lo) * 4;
      if (hi > lo) Taps5(c - o2, c - o1, c, c + o1, c + o2, o + size_t(lo) * 4, size_t(hi - lo) * 4);
      // Edges: taps clamp to the first and last pixel.
      auto edge = [&](int x) {
        auto at = [&](int k, int ch) { return unsigned(row[size_t(std::clamp(x + k * step, 0, w - 1)) * 4 + size_t(ch)]); };
        for (int ch = 0; ch < 4; ++ch)
          o[size_t(x) * 4 + size_t(ch)] =
              uint8_t((at(-2, ch) + at(2, ch) + 4 * (at(-1, ch) + at(1, ch)) + 6 * at(0, ch) + 8) >> 4);
      };
      for (int x = 0; x < lo; ++x) edge(x);
      for (int x = hi; x < w; ++x) edge(x);
    }
    return;
  }
  auto row = [&](int y) { return in + size_t(std::clamp(y, 0, h - 1)) * rowBytes; };
  for (int y = 0; y < h; ++y)
    Taps5(row(y - 2 * step), row(y - step), row(y), row(y + step), row(y + 2 * step), out + size_t(y) * rowBytes, rowBytes);
}

bool Usable(const Texture& t) { return !t.pixels().empty(); }

void RunPass(const ShaderPass& p, const Texture& source, RenderTexture& dest, const Material* m) {
  if (p.blit)
    p.blit(source, dest, m);
  else
    CopyResample(source, dest);
}

// A texture view over the scratch copy, for passes whose source is their own target.
class ScratchTexture : public Texture {
 public:
  void Take(const Texture& from) {
    m_width = from.width();
    m_height = from.height();
    m_pixels.assign(from.pixels().begin(), from.pixels().end());
  }
};
ScratchTexture& Between() {
  static ScratchTexture t;
  return t;
}

// Twice the size each way, as the blur's copy back to the camera target is: bilinear with the
// fixed weights 1/4 and 3/4 in integers. The general path samples in floats per pixel and is ten
// times slower at 1080x1920; this one differs from it by at most one step, on exact halves.
void Upsample2x(const Color32* in, int sw, int sh, Color32* out) {
  const int dw = 2 * sw, n = dw * 4;
  static thread_local std::vector<uint16_t> rows;
  rows.resize(size_t(n) * 3);
  // One source row widened to dw pixels, each channel x4 (weights 1 and 3).
  auto widen = [&](int y, uint16_t* h) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(in + size_t(y) * sw);
    for (int i = 0; i < sw; ++i) {
      const uint8_t *l = r + size_t(std::max(i - 1, 0)) * 4, *c = r + size_t(i) * 4, *rt = r + size_t(std::min(i + 1, sw - 1)) * 4;
      for (int ch = 0; ch < 4; ++ch) {
        h[size_t(8 * i + ch)] = uint16_t(l[ch] + 3 * c[ch]);
        h[size_t(8 * i + 4 + ch)] = uint16_t(3 * c[ch] + rt[ch]);
      }
    }
  };
  uint16_t *prev = rows.data(), *cur = prev + n, *next = cur + n;
  widen(0, cur);
  std::memcpy(prev, cur, size_t(n) * sizeof(uint16_t));
  widen(std::min(1, sh - 1), next);
  for (int j = 0; j < sh; ++j) {
    uint8_t* even = reinterpret_cast<uint8_t*>(out + size_t(2 * j) * dw);
    uint8_t* odd = even + size_t(n);
    for (int k = 0; k < n; ++k) {
      even[k] = uint8_t((prev[k] + 3 * cur[k] + 8) >> 4);
      odd[k] = uint8_t((3 * cur[k] + next[k] + 8) >> 4);
    }
    std::swap(prev, cur);
    std::swap(cur, next);
    if (j + 2 < sh) widen(j + 2, next);
    else std::memcpy(next, cur, size_t(n) * sizeof(uint16_t));
  }
}

}  // namespace

void CopyResample(const Texture& source, RenderTexture& dest) {
  if (!Usable(source) || !Usable(dest)) return;
  auto out = dest.mutablePixels();
  int sw = source.width(), sh = source.height(), dw = dest.width(), dh = dest.height();
  if (sw == dw && sh == dh) {
    if (source.pixels().data() != out.data()) std::memcpy(out.data(), source.pixels().data(), out.size_bytes());
    return;
  }
  const Color32* in = source.pixels().data();
  if (sw == 2 * dw && sh == 2 * dh) {
    for (int y = 0; y < dh; ++y) {
      const Color32* r0 = in + size_t(2 * y) * sw;
      const Color32* r1 = r0 + sw;
      Color32* o = out.data() + size_t(y) * dw;
      for (int x = 0; x < dw; ++x) {
        const Color32 *a = r0 + 2 * x, *b = r1 + 2 * x;
        o[x] = {uint8_t((a[0].r + a[1].r + b[0].r + b[1].r + 2) >> 2), uint8_t((a[0].g + a[1].g + b[0].g + b[1].g + 2) >> 2),
                uint8_t((a[0].b + a[1].b + b[0].b + b[1].b + 2) >> 2), uint8_t((a[0].a + a[1].a + b[0].a + b[1].a + 2) >> 2)};
      }
    }
    return;
  }
  if (dw == 2 * sw && dh == 2 * sh && source.filterMode != FilterMode::Point && source.wrapMode == TextureWrapMode::Clamp)
    return Upsample2x(in, sw, sh, out.data());
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      out[size_t(y) * dw + x] = ToColor32(source.Sample((x + 0.5f) / float(dw), (y + 0.5f) / float(dh)));
}

void BlurPass(const Texture& source, RenderTexture& dest, bool horizontal, float spread) {
  if (!Usable(source) || !Usable(dest)) return;
  const Texture* from = &source;
  if (source.width() != dest.width() || source.height() != dest.height() || source.pixels().data() == dest.pixels().data()) {
    if (source.width() != dest.width() || source.height() != dest.height()) CopyResample(source, dest);
    Between().Take(dest);
    from = &Between();
  }
  BlurRows(from->pixels().data(), dest.mutablePixels().data(), dest.width(), dest.height(), horizontal, spread);
}

void Blit(const Texture& source, RenderTexture& dest, const Material* material, int pass) {
  if (!material) return CopyResample(source, dest);
  const Shader* shader = material->shader().get();
  if (!shader) {
    if (!material->warnedNoShader) {
      Log::Warningf("material \"{}\" has no shader: blits through it are plain copies", material->name);
      const_cast<Material*>(material)->warnedNoShader = true;
    }
    return CopyResample(source, dest);
  }
  if (pass >= 0) {
    const ShaderPass* p = shader->pass(pass);
    if (!p) {
      Log::Errorf("shader \"{}\" has no pass {} (it has {}): nothing drawn", shader->name(), pass, shader->passCount());
      return;
    }
    if (&source == &dest) {
      Between().Take(source);
      return RunPass(*p, Between(), dest, material);
    }
    return RunPass(*p, source, dest, material);
  }
  if (shader->passCount() == 0) return CopyResample(source, dest);
  for (int i = 0; i < shader->passCount(); ++i) {
    if (i == 0 && &source != &dest) {
      RunPass(*shader->pass(0), source, dest, material);
    } else {
      Between().Take(i == 0 ? source : dest);
      RunPass(*shader->pass(i), Between(), dest, material);
    }
  }
}

// "UI/Outline": the texture inside the triangle's own rectangle (uv1..uv2, where an outline
// effect keeps it) and, in the grown margin or the texture's transparent parts, the colour
// "_OutlineColor" wherever ink lies within "_OutlineWidth" texels.
Color OutlineFragment(const Fragment& f, const Material* m) {
  static const int colorId = Shader::PropertyToID("_OutlineColor"), widthId = Shader::PropertyToID("_OutlineWidth");
  const Texture* t = f.mainTexture;
  bool hasRect = f.uv2.x > f.uv1.x && f.uv2.y > f.uv1.y;
  auto inside = [&](Vector2 uv) {
    return hasRect ? uv.x >= f.uv1.x && uv.x <= f.uv2.x && uv.y >= f.uv1.y && uv.y <= f.uv2.y
                   : uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1;
  };
  auto sample = [&](Vector2 uv) { return !inside(uv) ? Color{0, 0, 0, 0} : t ? t->Sample(uv.x, uv.y) : Color{}; };
  Color c = sample(f.uv0);
  Color base{c.r * f.color.r, c.g * f.color.g, c.b * f.color.b, c.a * f.color.a};
  float w = m ? m->GetFloat(widthId) : 0;
  if (base.a >= 0.999f || !(w > 0)) return base;
  float du = t && t->width() > 0 ? w / float(t->width()) : 0, dv = t && t->height() > 0 ? w / float(t->height()) : 0;
  float ink = 0;
  for (float r : {0.5f, 1.f})
    for (int k = 0; k < 8; ++k) {
      float a = float(k) * 0.785398f;
      ink = std::max(ink, sample({f.uv0.x + std::cos(a) * du * r, f.uv0.y + std::sin(a) * dv * r}).a);
    }
  // In the grown margin the nearest point of the graphic's own rectangle counts too, when it lies
  // within the width: the ring above steps in texels, so for a texture smaller than its outline
  // (a one-texel plain colour, a tiny sprite shown large) it would step right past the edge.
  if (!inside(f.uv0)) {
    float x0 = hasRect ? f.uv1.x : 0, x1 = hasRect ? f.uv2.x : 1, y0 = hasRect ? f.uv1.y : 0, y1 = hasRect ? f.uv2.y : 1;
    Vector2 n{std::clamp(f.uv0.x, x0, x1), std::clamp(f.uv0.y, y0, y1)};
    float ex = (f.uv0.x - n.x) * (t ? float(t->width()) : 1.f), ey = (f.uv0.y - n.y) * (t ? float(t->height()) : 1.f);
    if (ex * ex + ey * ey <= w * w) ink = std::max(ink, sample(n).a);
  }
  Color o = m->GetColor(colorId);
  o.a *= ink * f.color.a;
  // The graphic over its outline.
  float outA = base.a + o.a * (1 - base.a);
  if (outA <= 0) return {0, 0, 0, 0};
  auto mix = [&](float b, float oc) { return (b * base.a + oc * o.a * (1 - base.a)) / outA; };
  return {mix(base.r, o.r), mix(base.g, o.g), mix(base.b, o.b), outA};
}

std::vector<std::shared_ptr<Shader>> BuiltinShaders() {
  static const int blurSize = Shader::PropertyToID("_BlurSize");
  auto blur = [](bool horizontal) {
    return [horizontal](const Texture& s, RenderTexture& d, const Material*) {
      BlurPass(s, d, horizontal, Shader::GetGlobalFloat(blurSize));
    };
  };
  std::vector<std::shared_ptr<Shader>> out;
  out.push_back(std::make_shared<Shader>("Hidden/BlitCopy", std::vector<ShaderPass>{{"Copy", nullptr, nullptr}}));
  out.push_back(std::make_shared<Shader>("UI/Default", std::vector<ShaderPass>{{"Default", nullptr, nullptr}}));
  out.push_back(std::make_shared<Shader>("TextMeshPro/Sprite", std::vector<ShaderPass>{{"Default", nullptr, nullptr}}));
  out.push_back(std::make_shared<Shader>("UI/Outline", std::vector<ShaderPass>{{"Outline", nullptr, OutlineFragment}}));
  out.push_back(std::make_shared<Shader>(
      "Hidden/GaussianBlur", std::vector<ShaderPass>{{"Horizontal", blur(true), nullptr}, {"Vertical", blur(false), nullptr}}));
  return out;
}

}  // namespace engine
