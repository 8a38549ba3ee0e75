// Scene objects, components by kind, transforms and rectangle transforms, cameras, canvases,
// screen, time, layers and player preferences for scripts.
#include "lua/EngineExports.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "lua/LuaComponent.h"
#include "lua/LuaEventTrigger.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Screen.h"
#include "platform/engine/Time.h"

namespace lua::engine_exports {

// Checks the numbers and vectors that scripts pass in, and binds the basic kinds: vectors, colours
// and rectangles first, then objects, components and scene objects. RegisterEngineExports passes
// one registry through the registration functions; the rows they add are functions that run later,
// when a script calls them. A row here that needs the running engine fetches it through
// CurrentEngine at that moment. An argument the checks refuse raises as std::runtime_error before
// it reaches the engine. The find, add and table helpers in the unnamed namespace serve the object
// rows.
int CheckedInt(double value, double lo, double hi, [[maybe_unused]] std::string_view member) {
  // Both bounds must fit in an int, or the cast below would be undefined. Since fractions are
  // refused here, the cast drops nothing. With the range 0 to 31, 31 passes, 2.5 fails the
  // comparison with its floor and 32 fails the upper bound.
  if (!std::isfinite(value) || value != std::floor(value) || value < lo || value > hi)
    throw std::runtime_error(fmt::format("expected a whole number from {} to {}, got {}", lo, hi, value));
  return static_cast<int>(value);
}

// The raising half of the inline CheckedFloat, so that the formatting is compiled here and each
// property write carries just the test and a call.
void ThrowNotFinite(double value) { throw std::runtime_error(fmt::format("expected a finite number, got {}", value)); }

// One bad part refuses the whole vector; a good one comes back unchanged, so a caller can wrap the
// argument in place. The size of the parts is not limited.
engine::Vector3 CheckedVector(const engine::Vector3& v, [[maybe_unused]] std::string_view member) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    throw std::runtime_error(std::string("the vector has a NaN or infinite part"));
  return v;
}
engine::Vector2 CheckedVector(const engine::Vector2& v, [[maybe_unused]] std::string_view member) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y))
    throw std::runtime_error(std::string("the vector has a NaN or infinite part"));
  return v;
}

namespace {

using engine::Component;
using engine::RectTransform;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

// Rows call this when the script calls them and keep no engine from registration time, so they act
// on whichever engine is current then. Without one the script gets an error instead of a null
// dereference.
engine::Engine& CurrentEngine() {
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return *e;
}

// "Root/Child/Leaf": the first active root object of that name, then children by name.
SceneObject* FindByPath(std::string_view path) {
  engine::Engine& e = CurrentEngine();
  size_t slash = path.find('/');
  // A plain name has no root to split off and goes to the engine's own search. Only a path with a
  // slash takes the walk below.
  if (slash == std::string_view::npos) return e.Find(path);
  std::string_view rootName = path.substr(0, slash);
  SceneObject* found = nullptr;
  // Returning from the callback ends the visit to one scene, not the walk over them, so the test
  // of found turns the remaining visits into no-ops and the first match in scene order wins.
  e.scenes().ForEachScene([&](engine::Scene& s) {
    if (found) return;
    for (SceneObject* root : s.rootObjects())
      if (root->name() == rootName && root->activeInHierarchy() && !root->IsPendingDestroy()) {
        // For "Root/Child/Leaf" the root is "Root" and FindChild gets "Child/Leaf". A root of the
        // right name without an active object at that path does not end the search: the next root
        // of the same name is tried, then the next scene.
        if (SceneObject* c = root->FindChild(path.substr(slash + 1)); c && c->activeInHierarchy()) {
          found = c;
          return;
        }
      }
  });
  return found;
}

// Walks each scene depth first with its own stack instead of recursion, so a deep hierarchy costs
// heap and not call stack. Parents come before their children and siblings stay in order.
std::vector<SceneObject*> FindAllWithTag(std::string_view tag) {
  std::vector<SceneObject*> out;
  CurrentEngine().scenes().ForEachScene([&](engine::Scene& s) {
    std::vector<SceneObject*> stack(s.rootObjects().begin(), s.rootObjects().end());
    // The stack is popped from the back, so the roots are turned round to come off in scene order.
    // With roots A and D, and B and C under A, the result is visited as A, B, C, D.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      // Skipping before the children are pushed leaves out the whole subtree of an inactive or
      // dying object.
      if (!o->activeInHierarchy() || o->IsPendingDestroy()) continue;
      if (o->CompareTag(tag)) out.push_back(o);
      auto kids = o->children();
      // Pushed last to first so that the first child is popped next. Testing before decrementing
      // keeps the unsigned index from wrapping when there are no children.
      for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
  });
  return out;
}

// Gives a script two different errors: a name that no one registered, and a known type that this
// object would not take. The event trigger is matched first and added directly, without asking the
// table of component types.
Component* AddComponentByName(SceneObject& go, const std::string& type) {
  if (type == "LuaEventTrigger") return go.AddComponent<LuaEventTrigger>();
  if (!engine::ComponentTypes::Known(type))
    throw std::runtime_error(fmt::format("no component type '{}'", type));
  Component* c = engine::ComponentTypes::AddByName(go, type);
  if (c == nullptr) throw std::runtime_error(fmt::format("'{}' cannot be added", type));
  return c;
}

// go:AddLuaComponent(typeName): a script-bound component of that type, bound at once when the
// object is active (its table comes from "CreateLuaComponentByName").
LuaComponent* AddLuaComponent(SceneObject& go, const std::string& typeName) {
  return go.AddComponent<LuaComponent>(typeName);
}

// GetLuaTable([typeName]) on a scene object: without a type name the table of its first script
// component, else the table of the first one of that type; nothing when there is none. One
// container serves every call; it is filled and searched before any binding runs (binding
// calls into scripts, which may call this again), so re-entry never sees it half used.
script::LuaTable GetLuaTable(SceneObject& go, std::optional<std::string> typeName) {
  static std::vector<LuaComponent*> s_tmpComponentContainer;
  s_tmpComponentContainer.clear();
  go.GetComponents<LuaComponent>(s_tmpComponentContainer);
  LuaComponent* found = nullptr;
  // An empty type name counts as no type name, so both pick the first script component on the
  // object.
  for (LuaComponent* c : s_tmpComponentContainer)
    if (!typeName || typeName->empty() || c->type() == *typeName) {
      found = c;
      break;
    }
  // From here on only found is used. Emptying the container now means it holds no pointers to
  // components that may be destroyed before the next call, and a nested call from the binding
  // below can refill it without harm.
  s_tmpComponentContainer.clear();
  // GetLuaTable on the component may run script code, so it stays the last step. With no match the
  // script gets an empty table handle rather than an error.
  return found ? found->GetLuaTable() : script::LuaTable{};
}

// Scripts hold these values through shared pointers made by the factories. The factories of one
// kind differ in their number of arguments, and the one without arguments gives the type's default
// value.
void RegisterValueRows(script::Registry& r) {
  r.Add(script::ClassBinding<Vector2>("Vector2")
            .Factory([](float x, float y) { return std::make_shared<Vector2>(x, y); })
            .Factory([] { return std::make_shared<Vector2>(); })
            .Field("x", &Vector2::x)
            .Field("y", &Vector2::y)
            .Property("magnitude", [](const Vector2& v) { return v.Magnitude(); }));
  // The factory with two arguments sets z to 0, so Vector3(3, 4) is (3, 4, 0).
  r.Add(script::ClassBinding<Vector3>("Vector3")
            .Factory([](float x, float y, float z) { return std::make_shared<Vector3>(x, y, z); })
            .Factory([](float x, float y) { return std::make_shared<Vector3>(x, y, 0.f); })
            .Factory([] { return std::make_shared<Vector3>(); })
            .Field("x", &Vector3::x)
            .Field("y", &Vector3::y)
            .Field("z", &Vector3::z)
            .Property("magnitude", [](const Vector3& v) { return v.Magnitude(); }));
  // Alpha may be left out and is then 1: Color(1, 0, 0) becomes (1, 0, 0, 1).
  r.Add(script::ClassBinding<engine::Color>("Color")
            .Factory([](float red, float green, float blue, std::optional<float> alpha) {
              return std::make_shared<engine::Color>(engine::Color{red, green, blue, alpha.value_or(1.f)});
            })
            .Factory([] { return std::make_shared<engine::Color>(); })
            .Field("r", &engine::Color::r)
            .Field("g", &engine::Color::g)
            .Field("b", &engine::Color::b)
            .Field("a", &engine::Color::a));
  // The far edges and the centre are worked out from the four fields at each read, so they follow
  // a write to x or width at once. Rect(10, 20, 100, 50) has xMax 110, yMax 70 and centre (60,
  // 45).
  r.Add(script::ClassBinding<engine::Rect>("Rect")
            .Factory([](float x, float y, float w, float h) { return std::make_shared<engine::Rect>(engine::Rect{x, y, w, h}); })
            .Factory([] { return std::make_shared<engine::Rect>(); })
            .Field("x", &engine::Rect::x)
            .Field("y", &engine::Rect::y)
            .Field("width", &engine::Rect::width)
            .Field("height", &engine::Rect::height)
            .Property("xMax", [](const engine::Rect& r) { return r.x + r.width; })
            .Property("yMax", [](const engine::Rect& r) { return r.y + r.height; })
            .Property("center", [](const engine::Rect& r) { return Vector2{r.x + r.width / 2, r.y + r.height / 2}; })
            .Method("Contains", [](const engine::Rect& r, const Vector2& p) { return r.Contains(p); }));
}

// Component and SceneObject name Object as their base, so Destroy, Instantiate and GetInstanceID
// are written once. The name property differs: on Object it is the read-only text from Describe,
// while SceneObject binds its own, which can be set.
void RegisterObjectRows(script::Registry& r) {
  r.Add(script::ClassBinding<engine::Object>("Object")
            .Static("Destroy",
                    [](engine::Object* o) {
                      // Destroying nil is a quiet no-op, so a script may destroy a reference it
                      // has already lost.
                      if (o != nullptr) CurrentEngine().Destroy(o);
                    },
                    [](engine::Object* o, double delay) {
                      // A delay that is negative, NaN or infinite becomes 0, the same as giving
                      // none: -1 turns into 0, while 2.5 stays 2.5.
                      if (o != nullptr) CurrentEngine().Destroy(o, std::isfinite(delay) && delay > 0 ? delay : 0);
                    })
            .Static("Instantiate",
                    [](SceneObject* original, SceneObject* parent) -> SceneObject* {
                      // Unlike Destroy, copying nil raises: there is no object to dereference and
                      // no sensible result to hand back.
                      if (original == nullptr) throw std::runtime_error("the original is nil or destroyed");
                      return CurrentEngine().Instantiate(*original, parent);
                    },
                    [](SceneObject* original) -> SceneObject* {
                      if (original == nullptr) throw std::runtime_error("the original is nil or destroyed");
                      return CurrentEngine().Instantiate(*original);
                    })
            .Static("DontDestroyOnLoad",
                    [](SceneObject* o) {
                      if (o != nullptr) CurrentEngine().scenes().DontDestroyOnLoad(o);
                    })
            .Static("FindObjectsOfType",
                    [](const std::string& type, std::optional<bool> includeInactive) {
                      std::vector<Component*> out;
                      // The type is known only by name, so the search goes over transforms to
                      // reach the scene objects and asks each for its components of that name.
                      // This relies on GetAllByName adding to out and not replacing it. Inactive
                      // objects are left out unless the script asks for them.
                      for (Transform* t : CurrentEngine().FindObjectsOfType<Transform>(includeInactive.value_or(false)))
                        engine::ComponentTypes::GetAllByName(*t->sceneObject(), type, out);
                      return out;
                    })
            .Property("name", [](engine::Object& o) { return o.Describe(); })
            .Method("GetInstanceID", [](engine::Object& o) { return o.InstanceId(); }));
  // The names gameObject and sceneObject read the same owner. GetComponent searches that owner, so
  // a script can go from one component to its neighbour without fetching the object first.
  r.Add(script::ClassBinding<Component>("Component")
            .Base<engine::Object>()
            .Property("gameObject", &Component::sceneObject)
            .Property("sceneObject", &Component::sceneObject)
            .Property("enabled", &Component::enabled, &Component::SetEnabled)
            .Property("isActiveAndEnabled", &Component::IsActiveAndEnabled)
            .Property("transform", &Component::transform)
            .Property("typeName", &Component::TypeName)
            .Method("GetComponent", [](Component& c, const std::string& type) {
              return engine::ComponentTypes::GetByName(*c.sceneObject(), type);
            }));
  // Indexes and the layer arrive as doubles so that CheckedInt can refuse a fraction or an
  // out-of-range value instead of having it cut to an int. Optional arguments fall back to the
  // usual case: searches in children skip inactive objects, and a new parent keeps the world
  // position.
  r.Add(script::ClassBinding<SceneObject>("SceneObject")
            .Base<engine::Object>()
            .Factory([](const std::string& name) { return CurrentEngine().CreateObject(name); })
            .Factory([](const std::string& name, SceneObject* parent) { return CurrentEngine().CreateObject(name, parent); })
            .Static("CreateUI", [](const std::string& name, SceneObject* parent) { return CurrentEngine().CreateUIObject(name, parent); },
                    [](const std::string& name) { return CurrentEngine().CreateUIObject(name); })
            .Static("Find", [](std::string_view nameOrPath) { return FindByPath(nameOrPath); })
            .Static("FindWithTag", [](std::string_view tag) { return CurrentEngine().FindWithTag(tag); })
            .Static("FindGameObjectsWithTag", &FindAllWithTag)
            .Method("AddComponent", &AddComponentByName)
            .Method("GetComponent", [](SceneObject& o, const std::string& type) { return engine::ComponentTypes::GetByName(o, type); })
            .Method("GetComponents",
                    [](SceneObject& o, const std::string& type) {
                      std::vector<Component*> out;
                      engine::ComponentTypes::GetAllByName(o, type, out);
                      return out;
                    })
            .Method("GetComponentInChildren",
                    [](SceneObject& o, const std::string& type, std::optional<bool> includeInactive) {
                      return engine::ComponentTypes::GetInChildrenByName(o, type, includeInactive.value_or(false));
                    })
            .Method("GetComponentInParent",
                    [](SceneObject& o, const std::string& type) { return engine::ComponentTypes::GetInParentByName(o, type); })
            .Method("AddLuaComponent", &AddLuaComponent)
            .Method("AddLuaEventTrigger", [](SceneObject& o) { return o.AddComponent<LuaEventTrigger>(); })
            .Property("name", &SceneObject::name, [](SceneObject& o, std::string n) { o.SetName(std::move(n)); })
            .Property("activeSelf", &SceneObject::activeSelf)
            .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
            .Property("tag", &SceneObject::tag, [](SceneObject& o, std::string t) { o.SetTag(std::move(t)); })
            .Property("layer", &SceneObject::layer,
                      [](SceneObject& o, double layer) { o.SetLayer(CheckedInt(layer, 0, 31, "SceneObject.layer")); })
            .Property("scene", [](SceneObject& o) { return o.scene() ? o.scene()->name() : std::string(); })
            .Method("CompareTag", [](SceneObject& o, std::string_view tag) { return o.CompareTag(tag); })
            .Method("SetActive", &SceneObject::SetActive)
            .Method("SetParent", [](SceneObject& o, SceneObject* parent, std::optional<bool> worldPositionStays) {
              // The result of SetParent goes back to the script, so a caller can see whether the
              // move was accepted.
              return o.SetParent(parent, worldPositionStays.value_or(true));
            })
            .Method("GetChild",
                    [](SceneObject& o, double index) -> SceneObject* {
                      // The lower bound matters because of the cast that follows: -1 as a size_t
                      // would be a huge index. The upper bound, 1e9, only keeps the value inside
                      // an int; it says nothing about how many children there are.
                      int i = CheckedInt(index, 0, 1e9, "SceneObject.GetChild");
                      return o.GetChild(static_cast<size_t>(i));
                    })
            .Method("GetSiblingIndex", [](SceneObject& o) { return static_cast<int>(o.GetSiblingIndex()); })
            .Method("SetSiblingIndex",
                    [](SceneObject& o, double index) {
                      // Checked like GetChild. SetAsLastSibling goes past this check and hands
                      // over SIZE_MAX, relying on SetSiblingIndex to take an index beyond the end
                      // as the last place.
                      o.SetSiblingIndex(static_cast<size_t>(CheckedInt(index, 0, 1e9, "SceneObject.SetSiblingIndex")));
                    })
            .Method("SetAsLastSibling", [](SceneObject& o) { o.SetSiblingIndex(SIZE_MAX); })
            .Method("SetAsFirstSibling", [](SceneObject& o) { o.SetSiblingIndex(0); })
            .Method("IsChildOf", [](SceneObject& o, SceneObject* ancestor) { return ancestor && o.IsChildOf(ancestor); })
            .Method("GetLuaTable", &GetLuaTable)
            .Method("GetLuaEventTrigger", [](SceneObject& o) { return o.GetComponent<LuaEventTrigger>(); })
            .Method("FindChild", [](SceneObject& o, std::string_view path) { return o.FindChild(path); })
            .Property("parent", &SceneObject::parent)
            .Property("transform", &SceneObject::transform)
            .Property("rectTransform", &SceneObject::rectTransform)
            .Property("childCount", [](SceneObject& o) { return static_cast<int>(o.childCount()); }));
}

}  // namespace
}  // namespace lua::engine_exports

// Value and object kinds go in ahead of the rest, because rows added later build on them; the
// animator and audio source rows, for one, name Component as their base. A new group of rows needs
// its call here, or scripts never see it.
void RegisterEngineExports(script::Registry& r) {
  using namespace lua::engine_exports;
  RegisterValueRows(r);
  RegisterObjectRows(r);
  RegisterSceneRows(r);
  RegisterTweenRows(r);
  RegisterUIRows(r);
  RegisterFileRows(r);
  RegisterWebRows(r);
  RegisterAudioRows(r);
  RegisterTextRows(r);
  RegisterRenderRows(r);
  RegisterPhysicsRows(r);
  RegisterAnimationRows(r);
}
