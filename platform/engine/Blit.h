// Whole-target copies through a material's pass (what a command buffer's blit runs) and the
// engine's built-in shaders: "Hidden/BlitCopy", "UI/Default", "TextMeshPro/Sprite", "UI/Outline"
// (an outline around what an outline mesh effect grew) and the separable blur "Hidden/GaussianBlur" (pass 0 horizontal, pass 1 vertical, spread from the
// global "_BlurSize"). Main thread: the kernels reuse scratch buffers between calls.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"

namespace engine {

// Copies source into dest through the material's pass: no material (or a material without a
// shader, logged once) is a plain copy, resampled when the sizes differ; pass -1 runs every pass
// of the shader in order, each over the previous one's output. An out-of-range pass is logged
// and draws nothing.
void Blit(const Texture& source, RenderTexture& dest, const Material* material = nullptr, int pass = -1);
// Straight copy when the sizes match; else bilinear (a 2x2 box for an exact halving).
void CopyResample(const Texture& source, RenderTexture& dest);

// The blur's five taps: binomial weights (a sampled Gaussian of sigma 1) at -2..2 times
// 1 + round(spread) whole texels, edges clamped. Exposed so tests can compute the expected
// image independently.
inline constexpr float kBlurWeights[5] = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
// Largest spread honoured; more would only widen the kernel past any useful blur.
inline constexpr float kMaxBlurSpread = 30.f;
void BlurPass(const Texture& source, RenderTexture& dest, bool horizontal, float spread);

std::vector<std::shared_ptr<Shader>> BuiltinShaders();

}  // namespace engine
