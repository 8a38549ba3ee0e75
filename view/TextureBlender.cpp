// The four blend forms over the immediate-draw stand-ins (GL projection, Graphics.DrawTexture).
#include "view/TextureBlender.h"

#include "platform/engine/ImmediateDraw.h"
#include "platform/engine/Log.h"

namespace view {

using engine::RenderTexture;
using engine::Texture;

// Takes only the size from like, never its pixels; the 0 asks for no depth buffer, which flat
// drawing does not need.
std::shared_ptr<RenderTexture> TextureBlender::Create(const Texture& like) {
  return RenderTexture::Create(like.width(), like.height(), 0, "TextureBlender");  // null above the caps, logged
}

// w and h are the projection's size, not the target's: with w = 256, an overlay 64 wide drawn at
// its own size covers a quarter of the target's width, whatever the target measures.
void TextureBlender::DrawOver(RenderTexture& target, float w, float h, Textures overlays, bool stretch) {
  RenderTexture::SetActive(&target);
  engine::GL::PushMatrix();
  // Bottom is h and top is 0, so y grows downwards and (0, 0) is the top-left corner. The push and
  // pop around it restore the caller's matrices.
  engine::GL::LoadPixelMatrix(0, w, h, 0);
  for (const Texture* t : overlays)
    if (t) engine::Graphics::DrawTexture({0, 0, stretch ? w : float(t->width()), stretch ? h : float(t->height())}, t);
  engine::GL::PopMatrix();
  // Leaves no target active: the next immediate draw must say where it goes.
  RenderTexture::SetActive(nullptr);
}

std::shared_ptr<RenderTexture> TextureBlender::BlendTexture(std::shared_ptr<RenderTexture> texture, const Texture* src,
                                                            const Texture* dest) {
  // Checked before the target is made, because the source supplies its size; a target passed in
  // comes back with its contents unchanged.
  if (!src) {
    engine::Log::Error("TextureBlender.BlendTexture: no source texture, nothing drawn");
    return texture;
  }
  if (!texture) texture = Create(*src);
  if (!texture) return nullptr;
  engine::Graphics::Blit(*src, *texture);
  if (dest) {
    // An array of one lets the single overlay go through the same span parameter as a list.
    const Texture* overlay[1] = {dest};
    DrawOver(*texture, float(src->width()), float(src->height()), overlay, /*stretch=*/false);
  }
  // Without an overlay DrawOver does not run, so the active target is cleared here as well.
  RenderTexture::SetActive(nullptr);
  return texture;
}

std::shared_ptr<RenderTexture> TextureBlender::BlendTexture(const Texture* src, const Texture* dest) {
  // The empty target makes the longer form create one. With a null dest, as in RoleTexture's wake,
  // the result is a plain copy of src.
  return BlendTexture(std::shared_ptr<RenderTexture>(), src, dest);
}

std::shared_ptr<RenderTexture> TextureBlender::BlendTexture(std::shared_ptr<RenderTexture> texture, const Texture* mainTexture,
                                                            Textures textures) {
  if (!texture) {
    // The main texture gives the size when there is one: an empty layer list has no first
    // element to read it from.
    const Texture* like = mainTexture ? mainTexture : (!textures.empty() ? textures[0] : nullptr);
    // Also reached when the list has entries but its first one is null.
    if (!like) {
      engine::Log::Error("TextureBlender.BlendTexture: no texture, main texture or layer to take a size from");
      return nullptr;
    }
    texture = Create(*like);
    if (!texture) return nullptr;
  }
  if (!mainTexture) return texture;
  // The copy covers the whole target, so layers from an earlier call do not pile up when the same
  // target is passed again, as RoleTexture does.
  engine::Graphics::Blit(*mainTexture, *texture);
  if (!textures.empty())
    DrawOver(*texture, float(mainTexture->width()), float(mainTexture->height()), textures, /*stretch=*/true);
  RenderTexture::SetActive(nullptr);
  return texture;
}

std::shared_ptr<RenderTexture> TextureBlender::BlendTexture(std::shared_ptr<RenderTexture> texture, Textures textures) {
  if (!texture) {
    if (textures.empty() || !textures[0]) {
      engine::Log::Error("TextureBlender.BlendTexture: no texture and no first texture to take a size from");
      return nullptr;
    }
    texture = Create(*textures[0]);
    if (!texture) return nullptr;
  }
  // Only a caller's own target gets here with an empty list, since the branch above has already
  // returned null for that case.
  if (textures.empty()) return texture;
  if (!textures[0]) {
    engine::Log::Error("TextureBlender.BlendTexture: the first texture is missing, nothing drawn");
    return texture;
  }
  engine::Graphics::Blit(*textures[0], *texture);
  // The first texture is already down as the base, so only the rest are drawn. With a base 512
  // wide, a second texture 128 wide covers the left quarter.
  if (textures.size() > 1)
    DrawOver(*texture, float(textures[0]->width()), float(textures[0]->height()), textures.subspan(1), /*stretch=*/false);
  RenderTexture::SetActive(nullptr);
  return texture;
}

}  // namespace view
