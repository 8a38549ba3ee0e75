// The singleton bases through which long-lived host objects are created and found: a plain
// object, and four scene-component kinds that differ in who creates them and whether they
// survive scene changes. T names itself with `static constexpr std::string_view kSingletonName`.
// Main thread only. Instances are held as engine Refs: a destroyed one reads as absent, never
// as a dangling pointer. The component kinds are not copied by Instantiate (left out with a
// warning): a copy would be a second instance that registers nowhere or destroys itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Application.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"

namespace singleton_detail {

template <typename T>
std::string ObjectName() {
  return "[" + std::string(T::kSingletonName) + "]";
}

}  // namespace singleton_detail

// Made on first access with T's parameterless constructor; never destroyed.
template <typename T>
class Singleton {
 public:
  static T& Instance() {
    static T* instance = new T();  // intentionally never destroyed: other statics may use it late
    return *instance;
  }

 protected:
  Singleton() = default;
};

// Registered by being placed in a scene; the first one wins, later ones stay unregistered.
template <typename T>
class SingletonInScene : public engine::Component {
 public:
  inline static engine::Ref<T> Instance;

 protected:
  void Awake() override {
    if (Instance) return;
    Instance = engine::Ref<T>(static_cast<T*>(this));
    sceneObject()->SetName(singleton_detail::ObjectName<T>());
  }
  void OnDestroy() override {
    if (Instance.get() != static_cast<T*>(this)) return;
    engine::Log::Infof("destroying singleton {}", T::kSingletonName);
    Instance.reset();
  }
};

// Registered by being placed in a scene and kept across scene changes; a later one destroys
// its own scene object at once.
template <typename T>
class SingletonInSceneDontDestroy : public engine::Component {
 public:
  inline static engine::Ref<T> Instance;

 protected:
  void Awake() override {
    if (Instance && Instance.get() != static_cast<T*>(this)) {
      engine().Destroy(sceneObject());
      return;
    }
    Instance = engine::Ref<T>(static_cast<T*>(this));
    sceneObject()->SetName(singleton_detail::ObjectName<T>());
    engine().scenes().DontDestroyOnLoad(sceneObject());
  }
};

namespace singleton_detail {

// Finds an active T in the loaded scenes, or makes "[Name]" with a T on it.
template <typename T>
T* FindOrCreate(bool survive) {
  engine::Engine* e = engine::Engine::Current();
  for (T* found : e->FindObjectsOfType<T>())
    if (found->IsActiveAndEnabled()) return found;
  engine::Log::Infof("creating singleton {}", T::kSingletonName);
  engine::SceneObject* o = e->CreateObject(ObjectName<T>());
  T* made = o->AddComponent<T>();
  if (survive) e->scenes().DontDestroyOnLoad(o);
  return made;
}

}  // namespace singleton_detail

// Found or made on first access while the game runs; gone with its scene.
template <typename T>
class SingletonMono : public engine::Component {
 public:
  static T* Instance() {
    if (!engine::Application::isPlaying()) return nullptr;
    if (!s_instance) s_instance = engine::Ref<T>(singleton_detail::FindOrCreate<T>(false));
    return s_instance.get();
  }
  static bool exists() { return static_cast<bool>(s_instance); }

 protected:
  void OnDestroy() override {
    if (s_instance.get() != static_cast<T*>(this)) return;
    engine::Log::Infof("destroying singleton {}", T::kSingletonName);
    s_instance.reset();
  }

 private:
  inline static engine::Ref<T> s_instance;
};

// Found or made on first access while the game runs; an object it made itself survives scene
// changes.
template <typename T>
class SingletonMonoDontDestroy : public engine::Component {
 public:
  static T* Instance() {
    if (!engine::Application::isPlaying()) return nullptr;
    if (!s_instance) s_instance = engine::Ref<T>(singleton_detail::FindOrCreate<T>(true));
    return s_instance.get();
  }
  static bool exists() { return static_cast<bool>(s_instance); }

 private:
  inline static engine::Ref<T> s_instance;
};
