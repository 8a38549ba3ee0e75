// Shaders and materials as data. A shader is a name and its passes; a pass is CPU code: a whole-
// image kernel for blits, a per-fragment colour for triangle draws, or both. Materials hold a
// shader and named properties (floats, colours, vectors, textures) by property id. Property ids
// and the global properties are process-wide, as shaders see them. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Graphic.h"
#include "platform/engine/Math.h"
#include "platform/engine/Texture.h"

namespace engine {

class Material;

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr bool operator==(const Vector4&) const = default;
};

// What a fragment kernel sees: interpolated vertex data and the texture bound to the draw.
struct Fragment {
  Vector2 uv0, uv1, uv2;
  Color color;
  Vector2 pixel;  // the target pixel's centre
  const Texture* mainTexture = nullptr;
};

struct ShaderPass {
  std::string name;
  // Writes dest from source (sizes may differ). Null: the pass copies, resampling.
  std::function<void(const Texture& source, RenderTexture& dest, const Material* material)> blit;
  // The colour of one fragment of a triangle draw. Null: texture x vertex colour.
  std::function<Color(const Fragment&, const Material*)> fragment;
};

class Shader {
 public:
  Shader(std::string name, std::vector<ShaderPass> passes) : m_name(std::move(name)), m_passes(std::move(passes)) {}
  const std::string& name() const { return m_name; }
  int passCount() const { return int(m_passes.size()); }
  const ShaderPass* pass(int index) const {
    return index >= 0 && index < int(m_passes.size()) ? &m_passes[size_t(index)] : nullptr;
  }

  // The registered shader of that name; null (with a warning naming it) when there is none.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Adds or replaces by name. The engine registers its built-in shaders at first use of Find.
  static void Register(std::shared_ptr<Shader> shader);
  static bool Unregister(std::string_view name);

  // Stable ids for property names ("_MainTex" is always the same number in a process).
  static int PropertyToID(std::string_view name);
  static const std::string& IdToName(int id);

  static void SetGlobalFloat(int id, float value);
  static void SetGlobalFloat(std::string_view name, float value) { SetGlobalFloat(PropertyToID(name), value); }
  static float GetGlobalFloat(int id);  // 0 when unset
  static float GetGlobalFloat(std::string_view name) { return GetGlobalFloat(PropertyToID(name)); }
  static void SetGlobalTexture(int id, std::shared_ptr<Texture> texture);
  static void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> texture) {
    SetGlobalTexture(PropertyToID(name), std::move(texture));
  }
  static std::shared_ptr<Texture> GetGlobalTexture(int id);
  static std::shared_ptr<Texture> GetGlobalTexture(std::string_view name) { return GetGlobalTexture(PropertyToID(name)); }
  // Forgets every global property (between tests, at host shutdown).
  static void ClearGlobals();

 private:
  std::string m_name;
  std::vector<ShaderPass> m_passes;
};

class Material {
 public:
  // A material without a shader is allowed (content may lose its shader); it draws as a plain
  // copy and says so once in the log.
  explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
  Material(const Material& other) = default;  // a copy with its own properties
  Material& operator=(const Material&) = default;

  std::string name;
  int renderQueue = 3000;
  const std::shared_ptr<Shader>& shader() const { return m_shader; }
  void SetShader(std::shared_ptr<Shader> shader) { m_shader = std::move(shader); }
  int passCount() const { return m_shader ? m_shader->passCount() : 0; }

  void SetFloat(int id, float v) { m_floats[id] = v; }
  void SetFloat(std::string_view n, float v) { SetFloat(Shader::PropertyToID(n), v); }
  float GetFloat(int id) const;  // 0 when unset
  float GetFloat(std::string_view n) const { return GetFloat(Shader::PropertyToID(n)); }
  void SetColor(int id, Color c) { m_colors[id] = c; }
  void SetColor(std::string_view n, Color c) { SetColor(Shader::PropertyToID(n), c); }
  Color GetColor(int id) const;  // white when unset
  Color GetColor(std::string_view n) const { return GetColor(Shader::PropertyToID(n)); }
  void SetVector(int id, Vector4 v) { m_vectors[id] = v; }
  void SetVector(std::string_view n, Vector4 v) { SetVector(Shader::PropertyToID(n), v); }
  Vector4 GetVector(int id) const;
  Vector4 GetVector(std::string_view n) const { return GetVector(Shader::PropertyToID(n)); }
  void SetTexture(int id, std::shared_ptr<Texture> t) { m_textures[id] = std::move(t); }
  void SetTexture(std::string_view n, std::shared_ptr<Texture> t) { SetTexture(Shader::PropertyToID(n), std::move(t)); }
  std::shared_ptr<Texture> GetTexture(int id) const;
  std::shared_ptr<Texture> GetTexture(std::string_view n) const { return GetTexture(Shader::PropertyToID(n)); }
  bool HasProperty(int id) const;
  bool HasProperty(std::string_view n) const { return HasProperty(Shader::PropertyToID(n)); }

  // "_MainTex" and "_Color".
  std::shared_ptr<Texture> mainTexture() const { return GetTexture(MainTexId()); }
  void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(MainTexId(), std::move(t)); }
  Color color() const { return GetColor(Shader::PropertyToID("_Color")); }
  static int MainTexId();

  // Whether the missing-shader warning was given for this material.
  bool warnedNoShader = false;

 private:
  std::shared_ptr<Shader> m_shader;
  std::map<int, float> m_floats;
  std::map<int, Color> m_colors;
  std::map<int, Vector4> m_vectors;
  std::map<int, std::shared_ptr<Texture>> m_textures;
};

}  // namespace engine
