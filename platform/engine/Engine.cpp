/*
 * Owns the scene objects and drives their components' hooks through creation, cloning, activation,
 * the frame passes and destruction. m_objects holds the objects; parents, scene roots and
 * m_behaviours hold plain pointers, which have to go before the object is freed. Flags on each
 * component record its state, and Refresh is called after they change. Destroy only marks and
 * queues; FlushDestroyed later runs the teardown hooks, and RemoveDead frees the memory. Hooks may
 * create, enable or destroy things while a loop runs, so loops go by index or over copies.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <cassert>

#include "platform/engine/Log.h"
#include "platform/engine/RectTransform.h"

namespace engine {
namespace {
Engine* g_current = nullptr;
}

Engine::Engine() : m_startedAt(std::chrono::steady_clock::now()) {
  assert(!g_current && "one Engine at a time");
  g_current = this;
  m_arena = std::make_unique<ComponentArena>();
  m_mainThread = std::make_unique<MainThreadQueue>();
  m_scenes = std::make_unique<SceneManager>(*this);
  m_routines = std::make_unique<Routines>(*this);
  m_tweens = std::make_unique<Tweens>();
  m_events = std::make_unique<EventSystem>(*this);
}

// Hooks run by DestroyAll may still use the scenes, routines, tweens and events, so those are
// released only afterwards, and g_current stays set until the end.
Engine::~Engine() {
  DestroyAll();
  m_routines.reset();
  m_tweens.reset();
  m_events.reset();
  m_scenes.reset();
  m_mainThread.reset();  // joins background jobs still running
  if (g_current == this) g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

SceneObject* Engine::NewObject(std::string name, SceneObject* parent, bool ui) {
  // A parent about to be destroyed would take the new object with it, so the object becomes a root
  // of the active scene instead.
  if (parent && parent->IsPendingDestroy()) parent = nullptr;
  auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name), ui));
  SceneObject* o = owned.get();
  m_objects.push_back(std::move(owned));
  if (parent) {
    o->m_scene = parent->m_scene;
    o->m_parent = parent;
    parent->m_children.push_back(o);
  } else {
    o->m_scene = m_scenes->activeScene();
    o->m_scene->m_roots.push_back(o);
  }
  o->m_activeInHierarchy = parent ? parent->m_activeInHierarchy : true;
  return o;
}

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) { return NewObject(std::move(name), parent, false); }
SceneObject* Engine::CreateUIObject(std::string name, SceneObject* parent) { return NewObject(std::move(name), parent, true); }

SceneObject* Engine::CloneTree(const SceneObject& original, SceneObject* parent, bool active, CloneMap& map,
                              std::vector<Component*>& copies, const std::vector<const SceneObject*>& leftOut,
                              int& skipped) {
  SceneObject* copy = NewObject(original.m_name, parent, original.rectTransform() != nullptr);
  map.Add(original, *copy);
  if (!active) {
    copy->m_activeSelf = false;
    copy->m_activeInHierarchy = false;
  } else {
    copy->m_activeSelf = original.m_activeSelf;
    // Because the top copy is inactive, this comes out false at every level below it, while
    // m_activeSelf keeps the original's own setting. Activating the top is then enough to bring
    // the right objects to life.
    copy->m_activeInHierarchy = parent ? parent->m_activeInHierarchy && copy->m_activeSelf : copy->m_activeSelf;
  }
  copy->m_tag = original.m_tag;
  copy->m_layer = original.m_layer;
  copy->m_transform->CopyFrom(*original.m_transform);
  map.Add(*original.m_transform, *copy->m_transform);
  for (size_t i = 0; i < original.m_components.size(); ++i) {
    const Component* c = original.m_components[i].get();
    if (c->IsPendingDestroy()) continue;
    Component* made = c->CloneInto(*copy);
    if (made == nullptr) {
      Log::Warningf("Instantiate: {} cannot be copied and is left out", c->Describe());
      ++skipped;
      continue;
    }
    map.Add(*c, *made);
    copies.push_back(made);
  }
  for (SceneObject* child : original.m_children)
    if (!child->IsPendingDestroy() && std::find(leftOut.begin(), leftOut.end(), child) == leftOut.end())
      CloneTree(*child, copy, true, map, copies, leftOut, skipped);
  return copy;
}

// Anywhere in the original: a list's rows may hang under content that is not below the list's
// own object.
size_t Engine::CollectMadeAtRunTime(const SceneObject& o, std::vector<const SceneObject*>& out) {
  // Pending and left-out objects are counted too, so the sum is an upper bound for the map's
  // Reserve, not its exact size.
  size_t count = 2 + o.m_components.size();  // the object, its transform, its components
  for (const ComponentPtr& c : o.m_components)
    if (!c->IsPendingDestroy()) c->ObjectsMadeAtRunTime(out);
  for (const SceneObject* child : o.m_children) count += CollectMadeAtRunTime(*child, out);
  return count;
}

SceneObject* Engine::Instantiate(const SceneObject& original, SceneObject* parent) {
  int skipped = 0;
  CloneMap map(original);
  std::vector<Component*> copies;
  std::vector<const SceneObject*> leftOut;
  map.Reserve(CollectMadeAtRunTime(original, leftOut));
  // Built inactive at the top, so no hook runs until the whole copy exists and points into itself.
  SceneObject* copy = CloneTree(original, parent, false, map, copies, leftOut, skipped);
  // Remapping waits for the full map, since a component may point at an object that was cloned
  // after it.
  for (Component* c : copies) c->RemapReferences(map);
  copy->m_name += "(Clone)";
  // Hooks can run from here on, so the references and the name have to be final by now.
  copy->SetActive(original.m_activeSelf);
  return copy;
}

void Engine::Register(Component* c) {
  // m_slot is the component's index in m_behaviours, so RemoveDead renumbers it after entries have
  // moved.
  c->m_slot = static_cast<uint32_t>(m_behaviours.size());
  m_behaviours.push_back({reinterpret_cast<uintptr_t>(c)});
}

// A component that faulted sits out the update passes until this call, then gets another try. The
// Ref is empty if the component was freed in the meantime.
void Engine::BeginFrame() {
  if (m_faulted.empty()) return;
  for (auto& ref : m_faulted)
    if (Component* c = ref.get()) {
      c->m_faulted = false;
      Refresh(c);
    }
  m_faulted.clear();
}

void Engine::Activate(Component* c) {
  if (!c->m_awoken) {
    // Set before the hook, so an Awake that switches its own object off and on does not run a
    // second time.
    c->m_awoken = true;
    Invoke(c, "Awake", [c] { c->Awake(); });
    // Awake may have disabled the component, deactivated or destroyed the object.
    if (c->IsPendingDestroy() || !c->m_object->activeInHierarchy()) return;
  }
  if (c->m_enabled && !c->m_activeAndEnabled) Enable(c);
}

void Engine::Deactivate(Component* c) {
  if (c->m_activeAndEnabled) Disable(c);
}

void Engine::Enable(Component* c) {
  c->m_activeAndEnabled = true;
  Refresh(c);
  // Start runs once per component, and m_startQueued keeps one that is toggled several times
  // before the start pass from being queued twice.
  if (!c->m_started && !c->m_startQueued) {
    c->m_startQueued = true;
    m_startQueue.emplace_back(c);
  }
  Invoke(c, "OnEnable", [c] { c->OnEnable(); });
}

void Engine::Disable(Component* c) {
  c->m_activeAndEnabled = false;
  Refresh(c);
  Invoke(c, "OnDisable", [c] { c->OnDisable(); });
}

void Engine::Fault(Component* c, const char* hook, std::string_view what) {
  // Listed once, however many hooks fail before the next BeginFrame, but each failure is logged.
  if (!c->m_faulted) {
    c->m_faulted = true;
    m_faulted.emplace_back(c);
    Refresh(c);
  }
  Log::Errorf("Exception in {} of {}: {}", hook, c->Describe(), what);
}

void Engine::RunStartPass() {
  // New entries (components enabled by a Start) are appended and run in the same pass.
  for (size_t i = 0; i < m_startQueue.size(); ++i) {
    Component* c = m_startQueue[i].get();
    if (!c || c->m_started) continue;
    // Cleared before the test below, so that Enable can queue the component again if it is off
    // now.
    c->m_startQueued = false;
    if (!c->m_activeAndEnabled || c->IsPendingDestroy()) continue;  // queued again when re-enabled
    c->m_started = true;
    Refresh(c);
    Invoke(c, "Start", [c] { c->Start(); });
  }
  m_startQueue.clear();
}

void Engine::RunFixedUpdatePass() {
  // The count is fixed up front, so components registered by a hook wait for the next pass. The
  // slot is copied because a registration can move the vector's storage. Destroy only marks and
  // leaves the entries in place, so the indexes still ahead stay valid.
  const size_t n = m_behaviours.size();
  for (size_t i = 0; i < n; ++i) {
    const DispatchSlot slot = m_behaviours[i];
    if (!slot.runnable()) continue;
    Component* c = slot.component();
    Invoke(c, "FixedUpdate", [c] { c->FixedUpdate(); });
  }
}

void Engine::RunUpdatePass() {
  const size_t n = m_behaviours.size();
  for (size_t i = 0; i < n; ++i) {
    const DispatchSlot slot = m_behaviours[i];
    if (!slot.runnable()) continue;
    Component* c = slot.component();
    Invoke(c, "Update", [c] { c->Update(); });
  }
}

void Engine::RunLateUpdatePass() {
  const size_t n = m_behaviours.size();
  for (size_t i = 0; i < n; ++i) {
    const DispatchSlot slot = m_behaviours[i];
    if (!slot.runnable()) continue;
    Component* c = slot.component();
    Invoke(c, "LateUpdate", [c] { c->LateUpdate(); });
  }
}

// Application events reach every active-and-enabled component, started or not.
void Engine::SendApplicationPause(bool paused) {
  // Unlike in the update passes, the size is read again on each turn, so an active component
  // registered by a handler gets the event as well.
  for (size_t i = 0; i < m_behaviours.size(); ++i) {
    Component* c = m_behaviours[i].component();
    if (c->m_activeAndEnabled && !c->IsPendingDestroy() && !c->m_faulted)
      Invoke(c, "OnApplicationPause", [c, paused] { c->OnApplicationPause(paused); });
  }
}

void Engine::SendApplicationFocus(bool focused) {
  for (size_t i = 0; i < m_behaviours.size(); ++i) {
    Component* c = m_behaviours[i].component();
    if (c->m_activeAndEnabled && !c->IsPendingDestroy() && !c->m_faulted)
      Invoke(c, "OnApplicationFocus", [c, focused] { c->OnApplicationFocus(focused); });
  }
}

void Engine::SendApplicationQuit() {
  for (size_t i = 0; i < m_behaviours.size(); ++i) {
    Component* c = m_behaviours[i].component();
    // m_faulted is not tested here, so a component that failed earlier in the frame still gets its
    // quit event.
    if (c->m_activeAndEnabled && !c->IsPendingDestroy())
      Invoke(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
  }
}

namespace {
// Lists parents before their children. Working from this copy lets TearDown go on while hooks
// change the child lists.
void CollectSubtree(SceneObject* o, std::vector<SceneObject*>& out) {
  out.push_back(o);
  for (SceneObject* child : o->children()) CollectSubtree(child, out);
}
}  // namespace

// Runs no hook; it only sets flags, so the whole subtree reads as pending as soon as Destroy
// returns.
void Engine::MarkSubtree(SceneObject* o) {
  o->m_pendingDestroy = true;
  o->m_transform->m_pendingDestroy = true;
  for (auto& c : o->m_components) {
    c->m_pendingDestroy = true;
    Refresh(c.get());
  }
  for (SceneObject* child : o->m_children) MarkSubtree(child);
}

void Engine::Destroy(Object* object) {
  if (!object || object->IsPendingDestroy()) return;
  if (auto* o = dynamic_cast<SceneObject*>(object)) {
    MarkSubtree(o);
    m_destroyQueue.emplace_back(object);
    return;
  }
  // Has to come before the Component test, which a transform would pass as well.
  if (auto* t = dynamic_cast<Transform*>(object)) {
    Log::Errorf("Destroying the transform component of '{}' is not allowed; destroy the object instead",
                t->sceneObject() ? t->sceneObject()->name() : std::string("?"));
    return;
  }
  if (auto* c = dynamic_cast<Component*>(object)) {
    c->m_pendingDestroy = true;
    Refresh(c);
    m_destroyQueue.emplace_back(object);
    return;
  }
  Log::Warningf("Destroy of {} ignored: only scene objects and components are destroyed by the engine",
                object->Describe());
}

void Engine::TearDown(SceneObject* root) {
  if (root->m_scene == nullptr) return;  // already torn down
  // DestroyAll comes here without going through Destroy, so the marks may not be set yet.
  MarkSubtree(root);
  std::vector<SceneObject*> subtree;
  CollectSubtree(root, subtree);
  // First every OnDisable, then every OnDestroy, so no OnDestroy sees a half-enabled sibling.
  for (SceneObject* o : subtree) {
    o->m_activeInHierarchy = false;
    for (size_t i = 0; i < o->m_components.size(); ++i) Deactivate(o->m_components[i].get());
  }
  for (SceneObject* o : subtree) {
    for (size_t i = 0; i < o->m_components.size(); ++i) {
      Component* c = o->m_components[i].get();
      if (c->m_activeAndEnabled) Disable(c);  // enabled by a hook during teardown
      // A component that never awoke gets no OnDestroy either. The flag is set first, so the hook
      // cannot run twice.
      if (c->m_awoken && !c->m_destroyed) {
        c->m_destroyed = true;
        Invoke(c, "OnDestroy", [c] { c->OnDestroy(); });
      }
    }
  }
  // Unlinked while m_scene and m_parent are still set, since they lead to the list that holds
  // root. Afterwards a null m_scene marks the object as dead for RemoveDead.
  auto& siblings = root->SiblingList();
  siblings.erase(std::remove(siblings.begin(), siblings.end(), root), siblings.end());
  for (SceneObject* o : subtree) {
    o->m_scene = nullptr;
    o->m_parent = nullptr;
    o->m_children.clear();
  }
  m_haveDead = true;
}

void Engine::TearDown(Component* c) {
  if (c->m_destroyed || !c->m_object) return;
  if (c->m_activeAndEnabled) Disable(c);
  if (c->m_awoken) {
    c->m_destroyed = true;
    Invoke(c, "OnDestroy", [c] { c->OnDestroy(); });
  }
  c->m_destroyed = true;
  m_haveDead = true;
}

void Engine::RemoveDead() {
  if (!m_haveDead) return;
  m_haveDead = false;
  // Has to come first, because the test reads components and their objects, which the steps below
  // free.
  std::erase_if(m_behaviours, [](const DispatchSlot& s) {
    return s.component()->m_destroyed || s.component()->m_object->m_scene == nullptr;
  });
  for (size_t i = 0; i < m_behaviours.size(); ++i) m_behaviours[i].component()->m_slot = static_cast<uint32_t>(i);
  for (auto& o : m_objects) {
    if (o->m_scene == nullptr) continue;
    std::erase_if(o->m_components, [](const ComponentPtr& c) { return c->m_destroyed; });
  }
  std::erase_if(m_objects, [](const std::unique_ptr<SceneObject>& o) { return o->m_scene == nullptr; });
}

void Engine::Destroy(Object* object, double delaySeconds) {
  if (delaySeconds <= 0) {
    Destroy(object);
    return;
  }
  // The sum saturates, so a huge delay stays in the far future instead of wrapping to a time
  // already past. Holding a Ref allows the object to be destroyed earlier by other means.
  if (object) m_timedDestroy.emplace_back(Ref<Object>(object), TimeState::AddSaturated(m_time.timeNs, TimeState::FromSeconds(delaySeconds)));
}

void Engine::FlushDestroyed() {
  if (!m_timedDestroy.empty()) {
    std::erase_if(m_timedDestroy, [this](const auto& entry) {
      if (!entry.first) return true;
      // With a delay of 2 s asked for at 5 s, the entry stays at 6.9 s and is destroyed at 7 s.
      if (m_time.timeNs < entry.second) return false;
      Destroy(entry.first.get());
      return true;
    });
  }
  std::vector<Ref<Object>> batch;
  while (!m_destroyQueue.empty()) {
    // Hooks may call Destroy and fill the queue again. The swap keeps the vector being walked
    // unchanged, and the outer loop takes the new entries within the same flush.
    batch.swap(m_destroyQueue);
    for (auto& ref : batch) {
      Object* object = ref.get();
      if (!object) continue;
      if (auto* o = dynamic_cast<SceneObject*>(object))
        TearDown(o);
      else if (auto* c = dynamic_cast<Component*>(object))
        TearDown(c);
    }
    batch.clear();
  }
  RemoveDead();
}

void Engine::DestroyAll() {
  // The flag is up only while this runs, so a hook that calls DestroyAll returns at once.
  if (m_tornDown) return;
  m_tornDown = true;
  // OnDestroy handlers may create objects; keep going until the scenes are empty.
  for (int round = 0; round < 8; ++round) {
    std::vector<SceneObject*> roots;
    // TearDown takes each root out of its scene's list, so the walk needs a copy.
    m_scenes->ForEachScene([&](Scene& s) { roots.insert(roots.end(), s.m_roots.begin(), s.m_roots.end()); });
    if (roots.empty()) break;
    for (SceneObject* r : roots) TearDown(r);
    m_destroyQueue.clear();
    RemoveDead();
  }
  m_startQueue.clear();
  m_destroyQueue.clear();
  // The slots point at components that the objects own, so they go first. Objects still left after
  // the 8 rounds are freed here without their hooks.
  m_behaviours.clear();
  m_objects.clear();
  m_tornDown = false;
}

// m_objects keeps creation order across the scenes, so among active objects of the same name the
// oldest wins.
SceneObject* Engine::Find(std::string_view name) const {
  for (const auto& o : m_objects)
    if (o->m_name == name && o->activeInHierarchy() && !o->IsPendingDestroy()) return o.get();
  return nullptr;
}

SceneObject* Engine::FindWithTag(std::string_view tag) const {
  for (const auto& o : m_objects)
    if (o->m_tag == tag && o->activeInHierarchy() && !o->IsPendingDestroy()) return o.get();
  return nullptr;
}

}  // namespace engine
