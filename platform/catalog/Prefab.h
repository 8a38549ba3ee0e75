// Prefabs and scenes as serialized object trees (JSON, docs/formats.md) and how they become
// engine objects: names, active flags, tags, layers, local poses, children and components made
// by registered factories. Main thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {
class SceneObject;
class Engine;
}  // namespace engine

namespace catalog {

struct ComponentSpec {
  std::string type;
  // Scalar properties as text (numbers and bools in their JSON form), nested values as JSON.
  std::map<std::string, std::string> props;

  // The property's text, or null when the file does not set it.
  const std::string* Find(const std::string& name) const;
  // A "true"/"false" property into out (absent: out unchanged); false with the reason otherwise.
  bool ReadBool(const std::string& name, bool& out, std::string* error) const;
};

struct ObjectSpec {
  std::string name = "GameObject";
  bool active = true;
  bool ui = false;
  std::string tag;
  int layer = 0;
  engine::Vector3 position{};
  engine::Quaternion rotation{};
  engine::Vector3 scale{1, 1, 1};
  std::vector<ComponentSpec> components;
  std::vector<ObjectSpec> children;
};

struct SceneSpec {
  std::string name;
  std::vector<ObjectSpec> objects;
};

inline constexpr int kMaxPrefabDepth = 64;
inline constexpr size_t kMaxPrefabNodes = 100000;

std::optional<ObjectSpec> ParsePrefab(std::string_view json, std::string* error);
std::optional<SceneSpec> ParseScene(std::string_view json, std::string* error);

// Makes components by type name. A factory returns false when the properties do not fit.
using ComponentFactory = std::function<bool(engine::SceneObject& object, const ComponentSpec& spec, std::string* error)>;

class ComponentFactories {
 public:
  static ComponentFactories& Instance();
  void Register(std::string type, ComponentFactory factory);
  const ComponentFactory* Find(std::string_view type) const;

 private:
  std::map<std::string, ComponentFactory, std::less<>> m_factories;
};

// Builds the tree under parent (or at the root of the active scene). The whole tree is built
// inactive and activated at the end, so every Awake sees the complete hierarchy. Unknown
// component types are skipped with one warning each naming `origin`.
engine::SceneObject* BuildObject(engine::Engine& engine, const ObjectSpec& spec, engine::SceneObject* parent,
                                 std::string_view origin);

}  // namespace catalog
