// Engine: the one headless engine instance. Owns every scene object, the component dispatch
// list, scenes, time, routines, tweens, the main-thread queue and the UI event system; runs
// each lifecycle pass when the Loop asks. One Engine is current at a time (Engine::Current()).
// Everything here is main-thread only except MainThreadQueue::Post.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/ComponentArena.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Input.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Math.h"
#include "platform/engine/Routines.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Screen.h"
#include "platform/engine/Time.h"
#include "platform/engine/Tweens.h"

namespace engine {

class Engine {
 public:
  Engine();
  // Destroys every object (OnDisable, then OnDestroy) unless Shutdown already did.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The live engine; null when none exists.
  static Engine* Current();

  SceneManager& scenes() { return *m_scenes; }
  Routines& routines() { return *m_routines; }
  MainThreadQueue& mainThread() { return *m_mainThread; }
  Tweens& tweens() { return *m_tweens; }
  EventSystem& events() { return *m_events; }
  // Keys, text and touches of the current frame.
  InputState& input() { return m_input; }
  TimeState& clock() { return m_time; }
  const TimeState& clock() const { return m_time; }
  std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }

  // A new active root object in the active scene (or under parent, in parent's scene; a parent
  // pending destruction is ignored). UI objects get a RectTransform. Components added to the
  // object run their Awake/OnEnable at once, since it is active.
  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  SceneObject* CreateUIObject(std::string name, SceneObject* parent = nullptr);

  // A copy of original and its children, named like it plus "(Clone)", under parent or at the
  // root of the active scene: tag, layer, active flags, local poses, and the components that
  // derive from Cloneable (others are left out, with a warning). References the copied
  // components hold to objects and components inside the original hierarchy are pointed at
  // their copies (RemapReferences); references outside it stay. Objects a component of the
  // original made for itself while running (ObjectsMadeAtRunTime) are not copied. The whole
  // copy is built first, then activated, so every Awake sees the complete hierarchy.
  SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);

  // Deferred: the object (with its children) or component stops receiving callbacks now and is
  // torn down at the end of the frame (OnDisable for all, then OnDestroy for all), after which
  // every Ref to it is null. A Transform cannot be destroyed on its own.
  void Destroy(Object* object);
  // Destroy, delayed by this many seconds of game time (at the end of the frame it falls in).
  void Destroy(Object* object, double delaySeconds);
  // The end-of-frame step: tears down everything Destroy() queued, including what OnDestroy
  // handlers queue in turn.
  void FlushDestroyed();
  // Tears down every object of every scene now (the loop's shutdown and the destructor).
  void DestroyAll();

  // Lifecycle passes, in the order the Loop runs them each frame. BeginFrame lets components
  // that threw in the previous frame be called again.
  void BeginFrame();
  void RunStartPass();
  void RunFixedUpdatePass();
  void RunUpdatePass();
  void RunLateUpdatePass();
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);
  void SendApplicationQuit();

  // Asks the loop to end after the current frame (Application::Quit). Any main-thread code.
  void RequestQuit() { m_quitRequested = true; }
  bool quitRequested() const { return m_quitRequested; }
  // Frames per second the loop paces to in real-time mode; <= 0: as fast as possible.
  int targetFrameRate() const { return m_targetFrameRate; }
  void SetTargetFrameRate(int fps) { m_targetFrameRate = fps; }

  // The screen that root RectTransforms are laid out in, in pixels (portrait phone default).
  Vector2 screenSize() const { return m_screen.size; }
  // The safe area becomes the whole screen.
  void SetScreenSize(Vector2 size) {
    m_screen.size = size;
    m_screen.safeArea = {0, 0, size.x, size.y};
  }
  // Size, density, safe area and orientation (Screen reads and sets them).
  ScreenInfo& screen() { return m_screen; }

  // Lookups over every loaded scene (the survivor scene included), in scene then hierarchy order.
  SceneObject* Find(std::string_view name) const;  // active objects only
  SceneObject* FindWithTag(std::string_view tag) const;
  template <typename T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (const auto& o : m_objects) {
      if (o->IsPendingDestroy() || (!includeInactive && !o->activeInHierarchy())) continue;
      o->GetComponents<T>(out);
    }
    return out;
  }
  // Every live object, creation order.
  size_t objectCount() const { return m_objects.size(); }
  // Components in dispatch order (creation order).
  size_t componentCount() const { return m_behaviours.size(); }

  // Runs a hook of c, turning an exception into an error log line that names the object and
  // barring c from further hooks this frame. Returns false if the hook threw.
  template <typename F>
  bool Invoke(Component* c, const char* hook, F&& call) {
    try {
      call();
      return true;
    } catch (const std::exception& e) {
      Fault(c, hook, e.what());
    } catch (...) {
      Fault(c, hook, "unknown exception");
    }
    return false;
  }

 private:
  friend class SceneObject;
  friend class Component;
  friend class SceneManager;

  SceneObject* NewObject(std::string name, SceneObject* parent, bool ui);
  // Copies original under parent, recording every copy in map and each copied component in
  // copies (in hierarchy order) for the reference pass; children listed in leftOut are not copied.
  SceneObject* CloneTree(const SceneObject& original, SceneObject* parent, bool active, CloneMap& map,
                         std::vector<Component*>& copies, const std::vector<const SceneObject*>& leftOut, int& skipped);
  // What the components of o and below made for themselves while running (left out of a copy);
  // returns how many objects, transforms and components o and below hold (what a copy maps).
  static size_t CollectMadeAtRunTime(const SceneObject& o, std::vector<const SceneObject*>& out);
  void Register(Component* c);
  void Activate(Component* c);    // the component's object became active in the hierarchy
  void Deactivate(Component* c);  // ... stopped being active
  void Enable(Component* c);
  void Disable(Component* c);
  void Fault(Component* c, const char* hook, std::string_view what);
  // The per-frame passes read only this array until they call a hook: one word per
  // component, the pointer with its low bit set when the component is to be called
  // (active-and-enabled, started, not pending destruction, not faulted this frame). Walking
  // it is as dense as walking a plain array of pointers.
  struct DispatchSlot {
    uintptr_t word;
    Component* component() const { return reinterpret_cast<Component*>(word & ~uintptr_t{1}); }
    bool runnable() const { return word & 1; }
  };
  static_assert(alignof(Component) >= 2);
  void Refresh(Component* c) {
    if (c->m_slot >= m_behaviours.size()) return;
    bool on = c->m_activeAndEnabled && c->m_started && !c->IsPendingDestroy() && !c->m_faulted;
    m_behaviours[c->m_slot].word = reinterpret_cast<uintptr_t>(c) | (on ? 1 : 0);
  }
  void MarkSubtree(SceneObject* object);
  void TearDown(SceneObject* object);  // OnDisable + OnDestroy of a subtree, then unlink
  void TearDown(Component* component);
  void RemoveDead();

  std::chrono::steady_clock::time_point m_startedAt;
  TimeState m_time;
  ScreenInfo m_screen;
  InputState m_input;
  // Declared before the objects: it must outlive every component.
  std::unique_ptr<ComponentArena> m_arena;
  std::unique_ptr<MainThreadQueue> m_mainThread;
  std::unique_ptr<SceneManager> m_scenes;
  std::unique_ptr<Routines> m_routines;
  std::unique_ptr<Tweens> m_tweens;
  std::unique_ptr<EventSystem> m_events;
  // Owns every object; hierarchy and scene membership are non-owning links between them.
  std::vector<std::unique_ptr<SceneObject>> m_objects;
  // Every non-transform component, in creation order; passes iterate by index so additions
  // during a pass are safe (they are not started yet, so skipped until their Start).
  std::vector<DispatchSlot> m_behaviours;
  std::vector<Ref<Component>> m_faulted;  // to be called again from the next frame on
  std::vector<Ref<Component>> m_startQueue;
  std::vector<Ref<Object>> m_destroyQueue;
  std::vector<std::pair<Ref<Object>, int64_t>> m_timedDestroy;  // object, game time due (ns)
  bool m_haveDead = false;
  bool m_quitRequested = false;
  int m_targetFrameRate = 60;
  bool m_tornDown = false;
};

}  // namespace engine
