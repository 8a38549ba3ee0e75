// The CPU render pipeline: renderer features queue passes for a camera each frame; a pass
// configures its temporaries and records command buffers (temporary targets by property id,
// blits through material passes, globals, clears) that the render context executes. The
// pipeline owns the temporaries and takes back whatever a frame left allocated. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/engine/Material.h"
#include "platform/engine/Texture.h"

namespace engine {

class Camera;
class ScriptableRenderContext;

enum class RenderPassEvent {
  BeforeRendering = 0,
  BeforeRenderingOpaques = 250,
  AfterRenderingOpaques = 300,
  BeforeRenderingTransparents = 450,
  AfterRenderingTransparents = 500,
  BeforeRenderingPostProcessing = 550,
  AfterRenderingPostProcessing = 600,
  AfterRendering = 1000,
};

// A target named by a temporary's property id, a render texture, or the camera's colour target.
struct RenderTargetIdentifier {
  enum class Kind { None, CameraTarget, Temporary, Texture };
  Kind kind = Kind::None;
  int propertyId = -1;
  std::shared_ptr<RenderTexture> texture;

  RenderTargetIdentifier() = default;
  RenderTargetIdentifier(int id) : kind(Kind::Temporary), propertyId(id) {}  // NOLINT: ids convert, as shaders use them
  RenderTargetIdentifier(std::shared_ptr<RenderTexture> t) : kind(Kind::Texture), texture(std::move(t)) {}  // NOLINT
  static RenderTargetIdentifier CameraTarget() {
    RenderTargetIdentifier r;
    r.kind = Kind::CameraTarget;
    return r;
  }
};

class CommandBuffer {
 public:
  explicit CommandBuffer(std::string name = {}) : name(std::move(name)) {}
  std::string name;

  void GetTemporaryRT(int id, int width, int height, int depthBuffer = 0, FilterMode filter = FilterMode::Point,
                      RenderTextureFormat format = RenderTextureFormat::ARGB32);
  void GetTemporaryRT(int id, const RenderTextureDescriptor& desc);
  void ReleaseTemporaryRT(int id);
  // pass -1: every pass of the material's shader; no material: a copy.
  void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material = nullptr,
            int pass = -1);
  void SetGlobalFloat(std::string_view name, float value);
  void SetGlobalFloat(int id, float value);
  void SetGlobalTexture(std::string_view name, RenderTargetIdentifier texture);
  void SetGlobalTexture(int id, RenderTargetIdentifier texture);
  void ClearRenderTarget(RenderTargetIdentifier target, Color32 color);
  void Clear() { m_commands.clear(); }
  size_t sizeInCommands() const { return m_commands.size(); }

  struct GetTemp {
    int id;
    RenderTextureDescriptor desc;
  };
  struct ReleaseTemp {
    int id;
  };
  struct BlitCmd {
    RenderTargetIdentifier source, dest;
    std::shared_ptr<Material> material;
    int pass;
  };
  struct GlobalFloat {
    int id;
    float value;
  };
  struct GlobalTexture {
    int id;
    RenderTargetIdentifier texture;
  };
  struct ClearCmd {
    RenderTargetIdentifier target;
    Color32 color;
  };
  using Command = std::variant<GetTemp, ReleaseTemp, BlitCmd, GlobalFloat, GlobalTexture, ClearCmd>;
  const std::vector<Command>& commands() const { return m_commands; }

 private:
  std::vector<Command> m_commands;
};

// Command buffers reused frame after frame, so a steady frame allocates none.
class CommandBufferPool {
 public:
  static CommandBuffer* Get(std::string_view name = {});
  // Clears it and takes it back; buffers not from the pool are ignored.
  static void Release(CommandBuffer* buffer);
};

// What one camera's frame is rendered with.
struct RenderingData {
  Camera* camera = nullptr;
  RenderTextureDescriptor cameraTargetDescriptor;
};

class ScriptableRenderContext {
 public:
  explicit ScriptableRenderContext(std::shared_ptr<RenderTexture> cameraTarget);
  ~ScriptableRenderContext();
  // Runs the recorded commands now, in order. Commands naming a missing temporary or a missing
  // target are logged and skipped.
  void ExecuteCommandBuffer(const CommandBuffer& buffer);
  void Submit() {}

  RenderTexture* Resolve(const RenderTargetIdentifier& id);
  std::shared_ptr<RenderTexture> ResolveShared(const RenderTargetIdentifier& id);
  const std::shared_ptr<RenderTexture>& cameraTarget() const { return m_cameraTarget; }
  void SetCameraTarget(std::shared_ptr<RenderTexture> target) { m_cameraTarget = std::move(target); }
  // Temporaries held now (what a frame leaked before the pipeline took them back).
  size_t temporaryCount() const { return m_temporaries.size(); }
  // Returns every temporary to the free list (end of a camera's frame).
  void ReleaseAllTemporaries();
  // Blits executed since creation (tests count the work of a pass).
  size_t blitCount() const { return m_blits; }

  // The largest number of temporaries held at once; more is a pass that never releases.
  static constexpr size_t kMaxTemporaries = 64;

 private:
  void GetTemporary(int id, const RenderTextureDescriptor& desc);
  void ReleaseTemporary(int id);
  std::shared_ptr<RenderTexture> m_cameraTarget;
  std::unordered_map<int, std::shared_ptr<RenderTexture>> m_temporaries;
  std::vector<std::shared_ptr<RenderTexture>> m_free;
  size_t m_blits = 0;
};

class ScriptableRenderPass {
 public:
  virtual ~ScriptableRenderPass() = default;
  RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
  // Before Execute, with the camera target's size: allocate temporaries here.
  virtual void Configure(CommandBuffer& /*cmd*/, const RenderTextureDescriptor& /*cameraTextureDescriptor*/) {}
  virtual void Execute(ScriptableRenderContext& context, RenderingData& data) = 0;
  virtual void FrameCleanup(CommandBuffer& /*cmd*/) {}
  void ConfigureTarget(RenderTargetIdentifier target) { m_target = std::move(target); }
  const RenderTargetIdentifier& configuredTarget() const { return m_target; }

 private:
  RenderTargetIdentifier m_target;
};

class ScriptableRenderer {
 public:
  explicit ScriptableRenderer(std::shared_ptr<RenderTexture> target) : m_target(std::move(target)) {}
  RenderTargetIdentifier cameraColorTarget() const { return RenderTargetIdentifier(m_target); }
  void EnqueuePass(ScriptableRenderPass* pass) {
    if (pass) m_passes.push_back(pass);
  }
  std::vector<ScriptableRenderPass*>& passes() { return m_passes; }

 private:
  std::shared_ptr<RenderTexture> m_target;
  std::vector<ScriptableRenderPass*> m_passes;
};

class ScriptableRendererFeature {
 public:
  virtual ~ScriptableRendererFeature() = default;
  std::string name;
  bool isActive = true;
  virtual void Create() = 0;
  virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& data) = 0;
};

class RenderPipeline {
 public:
  // Calls the feature's Create.
  void AddFeature(std::shared_ptr<ScriptableRendererFeature> feature);
  const std::vector<std::shared_ptr<ScriptableRendererFeature>>& features() const { return m_features; }
  // One camera's frame into target: passes from every active feature, ordered by event (stable
  // among equals), each configured, executed and cleaned up; then every temporary is released.
  void Render(Camera* camera, const std::shared_ptr<RenderTexture>& target);
  ScriptableRenderContext& context() { return m_context; }

 private:
  std::vector<std::shared_ptr<ScriptableRendererFeature>> m_features;
  ScriptableRenderContext m_context{nullptr};
};

}  // namespace engine
