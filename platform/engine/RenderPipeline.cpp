// Command recording and execution, the buffer pool and the per-camera frame of the pipeline.
#include "platform/engine/RenderPipeline.h"

#include <algorithm>

#include "platform/engine/Blit.h"
#include "platform/engine/Log.h"

namespace engine {

// Like the other recording methods, this only appends a command; no target exists until a context
// executes the buffer.
void CommandBuffer::GetTemporaryRT(int id, int width, int height, int depthBuffer, FilterMode filter,
                                   RenderTextureFormat format) {
  m_commands.emplace_back(GetTemp{id, {width, height, depthBuffer, format, filter}});
}
void CommandBuffer::GetTemporaryRT(int id, const RenderTextureDescriptor& desc) { m_commands.emplace_back(GetTemp{id, desc}); }
void CommandBuffer::ReleaseTemporaryRT(int id) { m_commands.emplace_back(ReleaseTemp{id}); }
// The command shares ownership of the material and of any texture in the identifiers, so they
// outlive the caller's references until the buffer is cleared.
void CommandBuffer::Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material, int pass) {
  m_commands.emplace_back(BlitCmd{std::move(source), std::move(dest), std::move(material), pass});
}
void CommandBuffer::SetGlobalFloat(std::string_view n, float v) { SetGlobalFloat(Shader::PropertyToID(n), v); }
void CommandBuffer::SetGlobalFloat(int id, float v) { m_commands.emplace_back(GlobalFloat{id, v}); }
void CommandBuffer::SetGlobalTexture(std::string_view n, RenderTargetIdentifier t) {
  SetGlobalTexture(Shader::PropertyToID(n), std::move(t));
}
void CommandBuffer::SetGlobalTexture(int id, RenderTargetIdentifier t) { m_commands.emplace_back(GlobalTexture{id, std::move(t)}); }
void CommandBuffer::ClearRenderTarget(RenderTargetIdentifier target, Color32 color) {
  m_commands.emplace_back(ClearCmd{std::move(target), color});
}

namespace {
// The vector all owns the buffers, while free points at those not handed out. The pointers survive
// growth of all because each buffer has its own allocation.
struct Pool {
  std::vector<std::unique_ptr<CommandBuffer>> all;
  std::vector<CommandBuffer*> free;
};
Pool& P() {
  static Pool p;
  return p;
}
}  // namespace

CommandBuffer* CommandBufferPool::Get(std::string_view name) {
  Pool& p = P();
  // A new buffer is made only when none is free, so the pool grows to the largest number held at
  // once. A caller that skips Release makes it grow further.
  if (p.free.empty()) {
    p.all.push_back(std::make_unique<CommandBuffer>());
    p.free.push_back(p.all.back().get());
  }
  CommandBuffer* b = p.free.back();
  p.free.pop_back();
  b->name.assign(name);
  return b;
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
  Pool& p = P();
  if (!buffer || std::none_of(p.all.begin(), p.all.end(), [&](auto& b) { return b.get() == buffer; })) return;
  // A second entry in the free list would hand the same buffer to two callers, who would then
  // record over each other.
  if (std::find(p.free.begin(), p.free.end(), buffer) != p.free.end()) return;  // released twice
  buffer->Clear();
  p.free.push_back(buffer);
}

ScriptableRenderContext::ScriptableRenderContext(std::shared_ptr<RenderTexture> cameraTarget)
    : m_cameraTarget(std::move(cameraTarget)) {}
ScriptableRenderContext::~ScriptableRenderContext() = default;

// Gives null for Kind::None and for a temporary id that is not held now, so callers have to check
// the result.
std::shared_ptr<RenderTexture> ScriptableRenderContext::ResolveShared(const RenderTargetIdentifier& id) {
  switch (id.kind) {
    case RenderTargetIdentifier::Kind::CameraTarget:
      return m_cameraTarget;
    case RenderTargetIdentifier::Kind::Texture:
      return id.texture;
    case RenderTargetIdentifier::Kind::Temporary: {
      auto it = m_temporaries.find(id.propertyId);
      return it == m_temporaries.end() ? nullptr : it->second;
    }
    case RenderTargetIdentifier::Kind::None:
      break;
  }
  return nullptr;
}

// The raw pointer owns nothing: it lasts as long as the context or the identifier keeps the
// texture.
RenderTexture* ScriptableRenderContext::Resolve(const RenderTargetIdentifier& id) { return ResolveShared(id).get(); }

void ScriptableRenderContext::GetTemporary(int id, const RenderTextureDescriptor& requested) {
  RenderTextureDescriptor desc = requested;
  desc.width = std::max(desc.width, 1);  // a tiny camera still gets a 1x1 target
  desc.height = std::max(desc.height, 1);
  // Asking again for a held id replaces its target. Releasing the old one first lets the search
  // below reuse it at the same size, and keeps it from counting towards the limit.
  if (m_temporaries.count(id)) ReleaseTemporary(id);
  if (m_temporaries.size() >= kMaxTemporaries) {
    Log::Errorf("temporary render target \"{}\" refused: {} are held already", Shader::IdToName(id), kMaxTemporaries);
    // The id stays unmapped, so later blits that name it are logged and skipped.
    return;
  }
  auto it = std::find_if(m_free.begin(), m_free.end(), [&](const std::shared_ptr<RenderTexture>& t) {
    return t->width() == desc.width && t->height() == desc.height && t->depth() == desc.depthBufferBits;
  });
  std::shared_ptr<RenderTexture> t;
  if (it != m_free.end()) {
    t = std::move(*it);
    m_free.erase(it);
    // A reused target still has its previous user's filter mode; its pixels are not cleared here
    // either.
    t->filterMode = desc.filterMode;
  } else {
    t = RenderTexture::Create(desc, Shader::IdToName(id));
    if (!t) return;  // logged: above the caps
  }
  m_temporaries[id] = std::move(t);
}

void ScriptableRenderContext::ReleaseTemporary(int id) {
  auto it = m_temporaries.find(id);
  if (it == m_temporaries.end()) return;
  // Keep a few targets for the next frame; a pass that changes sizes every frame must not grow
  // the free list without bound.
  if (m_free.size() < 8) m_free.push_back(std::move(it->second));
  m_temporaries.erase(it);
}

// Starts from begin() each round because ReleaseTemporary erases the entry and so invalidates its
// iterator.
void ScriptableRenderContext::ReleaseAllTemporaries() {
  while (!m_temporaries.empty()) ReleaseTemporary(m_temporaries.begin()->first);
}

// Leaves the buffer as it was, so executing it twice runs its commands twice; emptying it is up to
// the caller or the pool.
void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer) {
  for (const auto& command : buffer.commands()) {
    if (auto* c = std::get_if<CommandBuffer::GetTemp>(&command)) {
      GetTemporary(c->id, c->desc);
    } else if (auto* c = std::get_if<CommandBuffer::ReleaseTemp>(&command)) {
      ReleaseTemporary(c->id);
    } else if (auto* c = std::get_if<CommandBuffer::BlitCmd>(&command)) {
      RenderTexture* src = Resolve(c->source);
      RenderTexture* dst = Resolve(c->dest);
      if (!src || !dst) {
        Log::Errorf("command buffer \"{}\": blit {} a missing target, skipped", buffer.name, src ? "into" : "from");
        continue;
      }
      engine::Blit(*src, *dst, c->material.get(), c->pass);
      ++m_blits;
    } else if (auto* c = std::get_if<CommandBuffer::GlobalFloat>(&command)) {
      Shader::SetGlobalFloat(c->id, c->value);
    } else if (auto* c = std::get_if<CommandBuffer::GlobalTexture>(&command)) {
      Shader::SetGlobalTexture(c->id, ResolveShared(c->texture));
    } else if (auto* c = std::get_if<CommandBuffer::ClearCmd>(&command)) {
      if (RenderTexture* t = Resolve(c->target)) t->Clear(c->color);
    }
  }
}

// Create runs before the feature joins the list, so Render meets it only once it is set up.
void RenderPipeline::AddFeature(std::shared_ptr<ScriptableRendererFeature> feature) {
  if (!feature) return;
  feature->Create();
  m_features.push_back(std::move(feature));
}

void RenderPipeline::Render(Camera* camera, const std::shared_ptr<RenderTexture>& target) {
  if (!target) {
    Log::Error("render pipeline: no camera target, frame skipped");
    return;
  }
  // The context outlives the frame, which lets its free list serve the next one; only the camera
  // target is swapped here.
  m_context.SetCameraTarget(target);
  ScriptableRenderer renderer(target);
  RenderingData data{camera, target->descriptor()};
  // Features queue raw pointers to passes, so each pass must stay alive until Render returns.
  for (auto& f : m_features)
    if (f->isActive) f->AddRenderPasses(renderer, data);
  auto& passes = renderer.passes();
  // Events 550, 300, 300 run as 300, 300, 550, with the two equal ones in the order they were
  // queued.
  std::stable_sort(passes.begin(), passes.end(),
                   [](auto* a, auto* b) { return int(a->renderPassEvent) < int(b->renderPassEvent); });
  for (ScriptableRenderPass* pass : passes) {
    CommandBuffer* cmd = CommandBufferPool::Get("Configure");
    pass->Configure(*cmd, data.cameraTargetDescriptor);
    // Runs before Execute so that the temporaries requested in Configure can already be resolved
    // there.
    m_context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
    pass->Execute(m_context, data);
    cmd = CommandBufferPool::Get("FrameCleanup");
    // Each pass is cleaned up before the next is configured; a temporary it does not release here
    // stays visible to later passes.
    pass->FrameCleanup(*cmd);
    m_context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
  }
  // Takes back what the passes left held, so ids from this camera's frame do not resolve in the
  // next.
  m_context.ReleaseAllTemporaries();
}

}  // namespace engine
