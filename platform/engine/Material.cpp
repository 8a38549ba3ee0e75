// The shader registry, property ids, globals and material properties.
#include "platform/engine/Material.h"

#include <unordered_map>

#include "platform/engine/Blit.h"
#include "platform/engine/Log.h"

namespace engine {
namespace {

// Process-wide state with no lock of its own. An id is the index of its name in names.
struct Registry {
  std::map<std::string, std::shared_ptr<Shader>, std::less<>> shaders;
  bool builtinsAdded = false;
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names;
  std::map<int, float> globalFloats;
  std::map<int, std::shared_ptr<Texture>> globalTextures;
};

Registry& R() {
  static Registry r;
  return r;
}

void EnsureBuiltins() {
  Registry& r = R();
  if (r.builtinsAdded) return;
  // Set before the loop, so a nested call returns at once.
  r.builtinsAdded = true;
  for (auto& s : BuiltinShaders()) r.shaders.emplace(s->name(), s);
}

}  // namespace

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  EnsureBuiltins();
  auto it = R().shaders.find(name);
  if (it != R().shaders.end()) return it->second;
  Log::Warningf("shader \"{}\" not found", name);
  return nullptr;
}

void Shader::Register(std::shared_ptr<Shader> shader) {
  if (!shader) return;
  EnsureBuiltins();
  // std::move is only a cast here: the name is read before the assignment empties the pointer.
  // Holders of a replaced shader keep it alive through their own shared_ptr.
  R().shaders[shader->name()] = std::move(shader);
}

bool Shader::Unregister(std::string_view name) {
  // Without this, removing a built-in before first use would return false, and a later Find would
  // bring it back.
  EnsureBuiltins();
  auto it = R().shaders.find(name);
  if (it == R().shaders.end()) return false;
  R().shaders.erase(it);
  return true;
}

int Shader::PropertyToID(std::string_view name) {
  Registry& r = R();
  // The next id is the count of names so far: the first name gets 0, a second gets 1, and asking
  // for the first again returns 0 and adds nothing.
  auto [it, added] = r.ids.try_emplace(std::string(name), int(r.names.size()));
  if (added) r.names.emplace_back(name);
  return it->second;
}

const std::string& Shader::IdToName(int id) {
  static const std::string none;
  // Unknown ids yield a static empty string, so the reference outlives the call. A reference into
  // names holds only until a new name makes the vector grow.
  return id >= 0 && size_t(id) < R().names.size() ? R().names[size_t(id)] : none;
}

void Shader::SetGlobalFloat(int id, float value) { R().globalFloats[id] = value; }
float Shader::GetGlobalFloat(int id) {
  auto it = R().globalFloats.find(id);
  return it == R().globalFloats.end() ? 0.f : it->second;
}
void Shader::SetGlobalTexture(int id, std::shared_ptr<Texture> texture) { R().globalTextures[id] = std::move(texture); }
std::shared_ptr<Texture> Shader::GetGlobalTexture(int id) {
  auto it = R().globalTextures.find(id);
  return it == R().globalTextures.end() ? nullptr : it->second;
}
// Ids and names stay, so an id cached by a caller, as in MainTexId, remains right.
void Shader::ClearGlobals() {
  R().globalFloats.clear();
  R().globalTextures.clear();
}

Material::Material(std::shared_ptr<Shader> shader, std::string n) : name(std::move(n)), m_shader(std::move(shader)) {}

int Material::MainTexId() {
  static const int id = Shader::PropertyToID("_MainTex");
  return id;
}

float Material::GetFloat(int id) const {
  auto it = m_floats.find(id);
  return it == m_floats.end() ? 0.f : it->second;
}
Color Material::GetColor(int id) const {
  auto it = m_colors.find(id);
  return it == m_colors.end() ? Color{} : it->second;
}
Vector4 Material::GetVector(int id) const {
  auto it = m_vectors.find(id);
  return it == m_vectors.end() ? Vector4{} : it->second;
}
std::shared_ptr<Texture> Material::GetTexture(int id) const {
  auto it = m_textures.find(id);
  return it == m_textures.end() ? nullptr : it->second;
}
bool Material::HasProperty(int id) const {
  // A texture set to null still counts, because SetTexture stores the entry; GetTexture returns
  // null either way.
  return m_floats.count(id) || m_colors.count(id) || m_vectors.count(id) || m_textures.count(id);
}

}  // namespace engine
