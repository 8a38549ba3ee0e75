// SceneManager: the loaded scenes, the active one, the set of objects that survive scene
// changes, and the queue of load/unload requests applied at the end of the frame.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/AsyncOperation.h"
#include "platform/engine/Scene.h"

namespace engine {

class Engine;
class SceneObject;

enum class LoadSceneMode { Single, Additive };

// Fills a freshly created scene with its objects (the scene is active while it runs, so
// CreateObject puts objects into it).
using SceneBuilder = std::function<void(Scene& scene)>;
// Fallback for names without a registered builder (the content system plugs in here).
// Returns false with a reason when it does not know the scene.
using SceneLoader = std::function<bool(std::string_view name, Scene& scene, std::string* error)>;
// The loader's side before anything changes: whether it knows a name at all (cheap, for
// CanLoad), and the work that can fail (finding, verifying, parsing) done before a single-mode
// load unloads the open scenes, so a scene that cannot load never costs the player the others.
using SceneLookup = std::function<bool(std::string_view name)>;
using ScenePreparer = std::function<bool(std::string_view name, std::string* error)>;

class SceneManager {
 public:
  static constexpr std::string_view kSurvivorSceneName = "DontDestroyOnLoad";

  explicit SceneManager(Engine& engine);
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  void RegisterScene(std::string name, SceneBuilder builder);
  void SetSceneLoader(SceneLoader loader, SceneLookup lookup = nullptr, ScenePreparer preparer = nullptr) {
    m_loader = std::move(loader);
    m_lookup = std::move(lookup);
    m_preparer = std::move(preparer);
  }
  bool CanLoad(std::string_view name) const;

  // Queued; applied at the end of the current frame (or at the start of the next frame when
  // called between frames). Single unloads every loaded scene first; objects marked with
  // DontDestroyOnLoad stay. The operation fails, changing nothing, for an unknown scene.
  AsyncOperationPtr LoadScene(std::string name, LoadSceneMode mode = LoadSceneMode::Single);
  // Fails for a scene that is not loaded or the last loaded scene.
  AsyncOperationPtr UnloadScene(std::string name);
  // Applies queued requests now. The loop calls this; tests and the CLI may too, between frames.
  void ProcessPending();
  bool HasPending() const { return !m_pending.empty(); }

  // The scene that new root objects go to. Never null: an empty "Untitled" scene exists
  // until the first load.
  Scene* activeScene();
  bool SetActiveScene(Scene* scene);
  size_t sceneCount() const { return m_scenes.size(); }  // the survivor scene not included
  Scene* GetSceneAt(size_t index) const { return index < m_scenes.size() ? m_scenes[index].get() : nullptr; }
  Scene* GetSceneByName(std::string_view name) const;
  // Holds objects that survive scene changes; created on first use.
  Scene& survivorScene();
  bool IsSurvivorScene(const Scene* scene) const { return scene && scene == m_survivor.get(); }

  // Moves the object's root (and so all of it) to the survivor scene.
  void DontDestroyOnLoad(SceneObject* object);

  using LoadedListener = std::function<void(Scene&, LoadSceneMode)>;
  using UnloadedListener = std::function<void(const std::string& name)>;
  int AddSceneLoaded(LoadedListener listener);
  int AddSceneUnloaded(UnloadedListener listener);
  void RemoveListener(int id);

  // Every scene including the survivor one, in load order (the survivor last). For walks.
  template <typename F>
  void ForEachScene(F&& f) const {
    for (const auto& s : m_scenes) f(*s);
    if (m_survivor) f(*m_survivor);
  }

 private:
  friend class Engine;
  struct Request {
    bool load;
    std::string name;
    LoadSceneMode mode;
    AsyncOperationPtr op;
  };
  void ApplyLoad(Request& request);
  void ApplyUnload(Request& request);
  void UnloadNow(Scene* scene);
  bool Build(Scene& scene, std::string* error);

  Engine& m_engine;
  std::map<std::string, SceneBuilder, std::less<>> m_builders;
  SceneLoader m_loader;
  SceneLookup m_lookup;
  ScenePreparer m_preparer;
  std::vector<std::unique_ptr<Scene>> m_scenes;
  std::unique_ptr<Scene> m_survivor;
  Scene* m_active = nullptr;
  std::vector<Request> m_pending;
  int m_nextHandle = 1;
  int m_nextListener = 1;
  std::vector<std::pair<int, LoadedListener>> m_loaded;
  std::vector<std::pair<int, UnloadedListener>> m_unloaded;
};

}  // namespace engine
