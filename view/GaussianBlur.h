// The post-process blur feature of the render pipeline: after transparent objects it blurs the
// camera image on down-sampled work targets, alternating the blur material's two passes with a
// growing spread, and writes the result back to the camera target or publishes it as a global
// texture that UI backgrounds sample. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/RenderPipeline.h"

namespace view {

class GaussianBlur : public engine::ScriptableRendererFeature {
 public:
  struct GaussianBlurSettings {
    engine::RenderPassEvent renderPassEvent = engine::RenderPassEvent::AfterRenderingTransparents;
    // A shader with pass 0 and pass 1 that reads the global "_BlurSize".
    std::shared_ptr<engine::Material> blurMaterial;
    int blurPasses = 3;
    float blurSpread = 0.6f;
    int downSample = 2;
    bool copyToFramebuffer = false;
    std::string targetName = "_blurTexture";
  };

  class BlurRenderPass : public engine::ScriptableRenderPass {
   public:
    explicit BlurRenderPass(std::string profilerTag);

    std::shared_ptr<engine::Material> blurMaterial;
    int passes = 0;
    int downsample = 1;
    float blurSpread = 0;
    bool copyToFramebuffer = false;
    std::string targetName;
    std::string profilerTag;
    int tmpId1 = -1, tmpId2 = -1;
    engine::RenderTargetIdentifier tmpRT1, tmpRT2;
    engine::RenderTargetIdentifier source;

    // Iterations past this are refused: each records two blits, and a frame must stay bounded.
    static constexpr int kMaxPasses = 16;

    void Configure(engine::CommandBuffer& cmd, const engine::RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& data) override;
    void FrameCleanup(engine::CommandBuffer& /*cmd*/) override {}

    // The work targets' size for a camera of that size: each side divided by the down-sample,
    // both at least 1 (a down-sample below 1 counts as 1).
    static int WorkSize(int cameraSide, int downsample);

   private:
    bool Usable();
    bool m_warned = false;
  };

  GaussianBlurSettings settings;

  GaussianBlur() { name = "GaussianBlur"; }
  // Makes the pass from the settings (the pipeline calls it when the feature is added).
  void Create() override;
  void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& data) override;
  BlurRenderPass* pass() const { return m_pass.get(); }

 private:
  std::unique_ptr<BlurRenderPass> m_pass;
};

}  // namespace view
