/*
 * Queues scene loads and unloads and applies them in request order when ProcessPending runs,
 * reporting the outcome through the request's AsyncOperation. A load passes its checks and the
 * optional preparer first, then unloads the old scenes in single mode, and lastly builds the new
 * scene while it is active. Unloading tears down the roots, frees the Scene and passes its name to
 * the listeners. The survivor scene is kept outside m_scenes, so unloads and scene counts don't
 * touch it.
 */
#include "platform/engine/SceneManager.h"

#include <algorithm>
#include <exception>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace engine {

SceneManager::SceneManager(Engine& engine) : m_engine(engine) {}
SceneManager::~SceneManager() = default;

void SceneManager::RegisterScene(std::string name, SceneBuilder builder) { m_builders[std::move(name)] = std::move(builder); }

bool SceneManager::CanLoad(std::string_view name) const {
  if (m_builders.find(name) != m_builders.end()) return true;
  if (!m_loader) return false;
  // With a loader but no lookup, any name counts as loadable, and an unknown one fails only later
  // in the preparer or in Build.
  return !m_lookup || m_lookup(name);
}

AsyncOperationPtr SceneManager::LoadScene(std::string name, LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  m_pending.push_back({true, std::move(name), mode, op});
  return op;
}

AsyncOperationPtr SceneManager::UnloadScene(std::string name) {
  auto op = std::make_shared<AsyncOperation>();
  m_pending.push_back({false, std::move(name), LoadSceneMode::Additive, op});
  return op;
}

void SceneManager::ProcessPending() {
  // Requests made by scene builders or OnDestroy handlers while we work join this batch.
  for (size_t i = 0; i < m_pending.size(); ++i) {
    // Moved out of the vector because applying it can queue more requests, and the growth would
    // leave a reference into m_pending dangling.
    Request request = std::move(m_pending[i]);
    if (request.load)
      ApplyLoad(request);
    else
      ApplyUnload(request);
    m_engine.FlushDestroyed();
  }
  m_pending.clear();
}

Scene* SceneManager::activeScene() {
  if (!m_active) {
    if (m_scenes.empty()) m_scenes.push_back(std::unique_ptr<Scene>(new Scene("Untitled", m_nextHandle++)));
    m_active = m_scenes.front().get();
  }
  return m_active;
}

bool SceneManager::SetActiveScene(Scene* scene) {
  // Compares pointers without following them, so null, an already freed scene and the survivor
  // scene are refused.
  auto it = std::find_if(m_scenes.begin(), m_scenes.end(), [&](const auto& s) { return s.get() == scene; });
  if (it == m_scenes.end()) return false;
  m_active = scene;
  return true;
}

// The first match in load order wins. With a scene loaded twice, UnloadScene by name therefore
// removes the older copy.
Scene* SceneManager::GetSceneByName(std::string_view name) const {
  for (const auto& s : m_scenes)
    if (s->m_name == name) return s.get();
  return nullptr;
}

Scene& SceneManager::survivorScene() {
  if (!m_survivor) m_survivor = std::unique_ptr<Scene>(new Scene(std::string(kSurvivorSceneName), m_nextHandle++));
  return *m_survivor;
}

void SceneManager::DontDestroyOnLoad(SceneObject* object) {
  if (!object || object->IsPendingDestroy()) return;
  SceneObject* root = object->root();
  Scene& survivor = survivorScene();
  if (root->m_scene == &survivor) return;
  auto& roots = root->m_scene->m_roots;
  // The root has to leave its old list, or UnloadNow would still tear it down with that scene.
  // Calling this twice is harmless, since the check above returns when the root already lives in
  // the survivor scene.
  roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());
  survivor.m_roots.push_back(root);
  root->MoveToScene(&survivor);
}

bool SceneManager::Build(Scene& scene, std::string* error) {
  Scene* previous = m_active;
  m_active = &scene;  // objects created by the builder land in the new scene
  bool ok = true;
  try {
    // ApplyLoad has already called CanLoad, which needs a builder or a loader, so m_loader is set
    // when no builder is found here. A registered builder takes precedence over the loader.
    auto it = m_builders.find(scene.m_name);
    if (it != m_builders.end())
      it->second(scene);
    else
      ok = m_loader(scene.m_name, scene, error);
  } catch (const std::exception& e) {
    *error = e.what();
    ok = false;
  }
  m_active = previous;
  return ok;
}

void SceneManager::UnloadNow(Scene* scene) {
  // Works on a copy, since tearing objects down may change m_roots during the walk.
  std::vector<SceneObject*> roots(scene->m_roots.begin(), scene->m_roots.end());
  for (SceneObject* r : roots) m_engine.TearDown(r);
  // The objects hold plain pointers to their scene, so they are flushed before the Scene is erased
  // below.
  m_engine.FlushDestroyed();
  scene->m_loaded = false;
  // Copied because the erase frees the Scene, while the listeners still need its name.
  std::string name = scene->m_name;
  if (m_active == scene) m_active = nullptr;
  auto it = std::find_if(m_scenes.begin(), m_scenes.end(), [&](const auto& s) { return s.get() == scene; });
  if (it != m_scenes.end()) m_scenes.erase(it);
  if (!m_active && !m_scenes.empty()) m_active = m_scenes.front().get();
  for (size_t i = 0; i < m_unloaded.size(); ++i) m_unloaded[i].second(name);
}

void SceneManager::ApplyLoad(Request& request) {
  if (!CanLoad(request.name)) {
    Log::Errorf("Scene '{}' couldn't be loaded: no scene of that name is registered", request.name);
    request.op->Complete("no scene named '" + request.name + "'");
    return;
  }
  // Only scenes that come from the loader are prepared; a registered builder goes straight to
  // Build.
  if (m_preparer && m_builders.find(request.name) == m_builders.end()) {
    std::string error;
    bool ready = false;
    try {
      ready = m_preparer(request.name, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!ready) {
      Log::Errorf("Scene '{}' couldn't be loaded: {}", request.name, error);
      request.op->Complete(error.empty() ? "scene load failed" : error);
      return;
    }
  }
  if (request.mode == LoadSceneMode::Single) {
    // UnloadNow erases from m_scenes, so the pointers are collected before the first unload.
    std::vector<Scene*> old;
    for (auto& s : m_scenes) old.push_back(s.get());
    for (Scene* s : old) UnloadNow(s);
  }
  m_scenes.push_back(std::unique_ptr<Scene>(new Scene(request.name, m_nextHandle++)));
  Scene& scene = *m_scenes.back();
  // An additive load also becomes active when there is no active scene, as when it is the first
  // load and activeScene was never called.
  if (request.mode == LoadSceneMode::Single || !m_active) m_active = &scene;
  std::string error;
  if (!Build(scene, &error)) {
    // What the builder made stays: a half-built scene is visible in the log, not hidden.
    Log::Errorf("Scene '{}' failed to load: {}", request.name, error);
    request.op->Complete(error.empty() ? "scene load failed" : error);
    return;
  }
  // Listeners run before the operation completes, so code waiting on it continues after they have
  // seen the scene. A failed build returns above without calling them.
  for (size_t i = 0; i < m_loaded.size(); ++i) m_loaded[i].second(scene, request.mode);
  request.op->Complete();
}

void SceneManager::ApplyUnload(Request& request) {
  Scene* scene = GetSceneByName(request.name);
  if (!scene) {
    Log::Errorf("Scene '{}' couldn't be unloaded: it is not loaded", request.name);
    request.op->Complete("scene '" + request.name + "' is not loaded");
    return;
  }
  // The survivor scene isn't counted, so one ordinary scene plus survivors still refuses the
  // unload.
  if (m_scenes.size() == 1) {
    Log::Errorf("Scene '{}' couldn't be unloaded: it is the only loaded scene", request.name);
    request.op->Complete("cannot unload the only loaded scene");
    return;
  }
  UnloadNow(scene);
  request.op->Complete();
}

int SceneManager::AddSceneLoaded(LoadedListener listener) {
  // Both listener lists draw ids from one counter: a loaded listener may get 1 and an unloaded one
  // 2. RemoveListener can thus search both lists by id alone.
  int id = m_nextListener++;
  m_loaded.emplace_back(id, std::move(listener));
  return id;
}

int SceneManager::AddSceneUnloaded(UnloadedListener listener) {
  int id = m_nextListener++;
  m_unloaded.emplace_back(id, std::move(listener));
  return id;
}

void SceneManager::RemoveListener(int id) {
  std::erase_if(m_loaded, [id](const auto& e) { return e.first == id; });
  std::erase_if(m_unloaded, [id](const auto& e) { return e.first == id; });
}

}  // namespace engine
