// Scene: one loaded scene, its name and its root objects in order. Owned by SceneManager.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace engine {

class SceneObject;

class Scene {
 public:
  const std::string& name() const { return m_name; }
  // Unique per load: loading the same scene twice gives two handles.
  int handle() const { return m_handle; }
  bool isLoaded() const { return m_loaded; }
  std::span<SceneObject* const> rootObjects() const { return m_roots; }
  size_t rootCount() const { return m_roots.size(); }

 private:
  friend class SceneManager;
  friend class SceneObject;
  friend class Engine;
  Scene(std::string name, int handle) : m_name(std::move(name)), m_handle(handle) {}

  std::string m_name;
  int m_handle;
  bool m_loaded = true;
  std::vector<SceneObject*> m_roots;
};

}  // namespace engine
