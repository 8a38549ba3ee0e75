// Compositing textures off screen: a base copied into a render texture, then overlays drawn
// over it in order through a pixel projection with the origin at the top-left. Every form
// returns the render texture it drew into and leaves no render target active. Main thread.
#pragma once

#include <memory>
#include <span>

#include "platform/engine/Texture.h"

namespace view {

class TextureBlender {
 public:
  using Textures = std::span<const engine::Texture* const>;

  // src copied into texture (scaled to fill it; a texture of src's size is made when absent),
  // then dest drawn over at its own size in a projection of src's size.
  static std::shared_ptr<engine::RenderTexture> BlendTexture(std::shared_ptr<engine::RenderTexture> texture,
                                                             const engine::Texture* src, const engine::Texture* dest);
  // As above into a new render texture of src's size.
  static std::shared_ptr<engine::RenderTexture> BlendTexture(const engine::Texture* src, const engine::Texture* dest);
  // mainTexture copied into texture, then each of textures stretched over the whole of it.
  // texture absent: one of mainTexture's size is made (of textures[0]'s without a main texture,
  // which then returns it undrawn); nothing at all to size it from is logged and answers null.
  static std::shared_ptr<engine::RenderTexture> BlendTexture(std::shared_ptr<engine::RenderTexture> texture,
                                                             const engine::Texture* mainTexture, Textures textures);
  // textures[0] copied into texture, then textures[1..] drawn over it at their own sizes in a
  // projection of textures[0]'s size. texture absent and no textures: logged, null.
  static std::shared_ptr<engine::RenderTexture> BlendTexture(std::shared_ptr<engine::RenderTexture> texture,
                                                             Textures textures);

 private:
  static std::shared_ptr<engine::RenderTexture> Create(const engine::Texture& like);
  // Draws each overlay (nulls skipped) at (0, 0) in a top-left pixel projection of w x h; the
  // overlay's size is its own unless stretch says the whole projection.
  static void DrawOver(engine::RenderTexture& target, float w, float h, Textures overlays, bool stretch);
};

}  // namespace view
