// The blur pass: work targets from the camera size, then the ping-pong of the two blur passes.
#include "view/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/engine/Log.h"

namespace view {

using engine::CommandBuffer;
using engine::CommandBufferPool;
using engine::RenderTargetIdentifier;

GaussianBlur::BlurRenderPass::BlurRenderPass(std::string tag) : profilerTag(std::move(tag)) {}

// Integer division: a side of 1920 with down-sample 2 gives 960, while a side of 1 with
// down-sample 4 gives 0 and is raised to 1.
int GaussianBlur::BlurRenderPass::WorkSize(int cameraSide, int downsample) {
  // A down-sample of 0 would divide by zero and a tiny camera would get no pixels at all.
  return std::max(1, cameraSide / std::max(1, downsample));
}

// Must run before Execute, which blits into the two targets named here. It also puts tmpRT1 and
// tmpRT2 back in their starting order, which the swaps in Execute may have left reversed.
void GaussianBlur::BlurRenderPass::Configure(CommandBuffer& cmd, const engine::RenderTextureDescriptor& camera) {
  tmpId1 = engine::Shader::PropertyToID("tmpBlurRT1");
  tmpId2 = engine::Shader::PropertyToID("tmpBlurRT2");
  engine::RenderTextureDescriptor d;
  d.width = WorkSize(camera.width, downsample);
  d.height = WorkSize(camera.height, downsample);
  d.depthBufferBits = 0;
  d.filterMode = engine::FilterMode::Bilinear;
  d.format = engine::RenderTextureFormat::ARGB32;
  cmd.GetTemporaryRT(tmpId1, d);
  cmd.GetTemporaryRT(tmpId2, d);
  tmpRT1 = RenderTargetIdentifier(tmpId1);
  tmpRT2 = RenderTargetIdentifier(tmpId2);
}

bool GaussianBlur::BlurRenderPass::Usable() {
  const char* why = nullptr;
  // The order matters: each test relies on the ones before it, as the shader and pass count are
  // read through the material.
  if (!blurMaterial)
    why = "it has no blur material";
  else if (!blurMaterial->shader())
    why = "its blur material has no shader";
  else if (blurMaterial->passCount() < 2)
    why = "its blur material's shader has fewer than two passes";
  else if (passes > kMaxPasses)
    why = "it asks for more than 16 passes";
  if (!why) {
    // A usable frame re-arms the warning, so a fault that comes back later is logged again.
    m_warned = false;
    return true;
  }
  // Once per fault, not once a frame.
  if (!m_warned) engine::Log::Errorf("{}: the blur is skipped: {}", profilerTag, why);
  m_warned = true;
  return false;
}

void GaussianBlur::BlurRenderPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData&) {
  if (passes <= 0 || blurSpread == 0 || !std::isfinite(blurSpread)) return;
  if (!Usable()) return;
  CommandBuffer* cmd = CommandBufferPool::Get(profilerTag);
  cmd->Blit(source, tmpRT1, blurMaterial);
  static const int blurSizeId = engine::Shader::PropertyToID("_BlurSize");
  // At the start of each turn tmpRT1 holds the newest image; the swap after a blit keeps it so.
  // The spread grows from zero: 3 passes at 0.6 set _BlurSize to 0, 0.6 and 1.2.
  for (int i = 0; i < passes; ++i) {
    cmd->SetGlobalFloat(blurSizeId, blurSpread * float(i));
    cmd->Blit(tmpRT1, tmpRT2, blurMaterial, 0);
    std::swap(tmpRT1, tmpRT2);
    if (i != passes - 1) {
      cmd->Blit(tmpRT1, tmpRT2, blurMaterial, 1);
      std::swap(tmpRT1, tmpRT2);
    } else if (copyToFramebuffer) {
      // The last blit goes straight to the camera target, with no extra copy through a work
      // target.
      cmd->Blit(tmpRT1, source, blurMaterial, 1);
    } else {
      cmd->Blit(tmpRT1, tmpRT2, blurMaterial, 1);
      // No swap follows the last blit, so the finished image is in tmpRT2.
      cmd->SetGlobalTexture(targetName, tmpRT2);
    }
  }
  context.ExecuteCommandBuffer(*cmd);
  // Emptied before it returns to the pool, so the next user does not replay these commands.
  cmd->Clear();
  CommandBufferPool::Release(cmd);
}

// The settings are copied into a new pass, so later edits to them have no effect until Create runs
// again.
void GaussianBlur::Create() {
  m_pass = std::make_unique<BlurRenderPass>("GaussianBlur");
  m_pass->blurMaterial = settings.blurMaterial;
  m_pass->renderPassEvent = settings.renderPassEvent;
  m_pass->passes = settings.blurPasses;
  m_pass->downsample = settings.downSample;
  m_pass->blurSpread = settings.blurSpread;
  m_pass->copyToFramebuffer = settings.copyToFramebuffer;
  m_pass->targetName = settings.targetName;
  if (settings.downSample < 1)
    engine::Log::Warningf("GaussianBlur: down-sample {} is below 1; the work targets use 1", settings.downSample);
}

void GaussianBlur::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData&) {
  if (!m_pass) return;  // never created: the pipeline calls Create when the feature is added
  // Taken afresh on each call, as the colour target belongs to the renderer passed in. The
  // renderer gets a plain pointer; the feature keeps ownership of the pass.
  m_pass->source = renderer.cameraColorTarget();
  renderer.EnqueuePass(m_pass.get());
}

}  // namespace view
