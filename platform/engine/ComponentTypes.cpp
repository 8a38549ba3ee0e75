/*
 * Keeps one table from a kind's name to two function pointers: one adds such a component to an
 * object, the other tests whether a component is of that kind. The by-name calls look the name up,
 * then run the adder or try the matcher on the transform and the components in turn. The searches
 * through children and parents repeat that single-object search on each object they reach.
 * Matching goes by dynamic_cast, so a base name finds derived kinds too.
 */
#include "platform/engine/ComponentTypes.h"

#include <algorithm>
#include <map>

#include "platform/engine/Audio.h"
#include "platform/engine/Button.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/Selectables.h"

namespace engine {

namespace {

// A null add marks a kind that can be found but not added. match is called without a null check,
// so it must be set.
struct Kind {
  ComponentTypes::Adder add;
  ComponentTypes::Matcher match;
};

std::map<std::string, Kind, std::less<>>& Table();

// The engine's own kinds; other units (UI widgets, the scripting host) register theirs.
void RegisterBuiltIns(std::map<std::string, Kind, std::less<>>& table) {
  // The compile-time test leaves add null where T has no default constructor, is abstract or is a
  // transform. AddComponent<T> is then not instantiated at all, so such a type compiles here
  // whatever addable says.
  auto put = [&table]<typename T>(const char* name, bool addable) {
    ComponentTypes::Adder add = nullptr;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T> && !std::is_base_of_v<Transform, T>) {
      if (addable) add = [](SceneObject& o) -> Component* { return o.AddComponent<T>(); };
    }
    table[name] = {add, [](const Component& c) {
      if constexpr (std::is_same_v<T, Component>) return true;
      else return dynamic_cast<const T*>(&c) != nullptr;
    }};
  };
  put.operator()<Component>("Component", false);
  put.operator()<Transform>("Transform", false);
  put.operator()<RectTransform>("RectTransform", false);
  put.operator()<Graphic>("Graphic", true);
  put.operator()<Button>("Button", true);
  put.operator()<Camera>("Camera", true);
  put.operator()<Canvas>("Canvas", true);
  put.operator()<CanvasScaler>("CanvasScaler", true);
  put.operator()<AudioSource>("AudioSource", true);
  put.operator()<Image>("Image", true);
  put.operator()<Text>("Text", true);
  put.operator()<TextMeshText>("TextMeshText", false);
  put.operator()<TextMeshUI>("TextMeshUI", true);
  put.operator()<TextMeshWorld>("TextMeshWorld", true);
  put.operator()<Toggle>("Toggle", true);
  put.operator()<ToggleGroup>("ToggleGroup", true);
  put.operator()<Slider>("Slider", true);
  put.operator()<Dropdown>("Dropdown", true);
  put.operator()<InputField>("InputField", true);
  put.operator()<ScrollRect>("ScrollRect", true);
  put.operator()<RecycleList>("RecycleList", true);
  put.operator()<LayoutGroup>("LayoutGroup", false);
  put.operator()<HorizontalLayoutGroup>("HorizontalLayoutGroup", true);
  put.operator()<VerticalLayoutGroup>("VerticalLayoutGroup", true);
  put.operator()<GridLayoutGroup>("GridLayoutGroup", true);
  put.operator()<ContentSizeFitter>("ContentSizeFitter", true);
  put.operator()<LayoutElement>("LayoutElement", true);
}

std::map<std::string, Kind, std::less<>>& Table() {
  // The built-ins go into a local map passed by reference, because calling Table() from in here
  // would re-enter the initialization of this same static.
  static std::map<std::string, Kind, std::less<>> table = [] {
    std::map<std::string, Kind, std::less<>> t;
    RegisterBuiltIns(t);
    return t;
  }();
  return table;
}

const Kind* Lookup(std::string_view name) {
  auto& table = Table();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// A component waiting to be destroyed counts as absent, so a search goes on to the next candidate.
bool Matches(const Kind& kind, const Component* c) { return c != nullptr && !c->IsPendingDestroy() && kind.match(*c); }

}  // namespace

// A name that is already registered has its entry replaced, built-in ones included, since Table()
// fills those in first.
void ComponentTypes::Add(std::string name, Adder add, Matcher match) { Table()[std::move(name)] = {add, match}; }

Component* ComponentTypes::AddByName(SceneObject& object, std::string_view name) {
  const Kind* kind = Lookup(name);
  if (kind == nullptr || kind->add == nullptr || object.IsPendingDestroy()) return nullptr;
  return kind->add(object);
}

// The transform is tested before the other components, so "Component", which matches everything,
// gives the transform unless that is pending destruction.
Component* ComponentTypes::GetByName(const SceneObject& object, std::string_view name) {
  const Kind* kind = Lookup(name);
  if (kind == nullptr) return nullptr;
  if (Matches(*kind, object.transform())) return object.transform();
  for (size_t i = 0; i < object.componentCount(); ++i)
    if (Matches(*kind, object.componentAt(i))) return object.componentAt(i);
  return nullptr;
}

// Appends to out without clearing it, so results from several objects can be gathered in one
// vector.
void ComponentTypes::GetAllByName(const SceneObject& object, std::string_view name, std::vector<Component*>& out) {
  const Kind* kind = Lookup(name);
  if (kind == nullptr) return;
  if (Matches(*kind, object.transform())) out.push_back(object.transform());
  for (size_t i = 0; i < object.componentCount(); ++i)
    if (Matches(*kind, object.componentAt(i))) out.push_back(object.componentAt(i));
}

// Depth first, the object itself before its children: if A holds B and C, a match below B wins
// over one on C. Without includeInactive, an inactive object ends the search of its whole branch.
Component* ComponentTypes::GetInChildrenByName(const SceneObject& object, std::string_view name, bool includeInactive) {
  if (!includeInactive && !object.activeInHierarchy()) return nullptr;
  if (Component* c = GetByName(object, name)) return c;
  for (SceneObject* child : object.children())
    if (Component* c = GetInChildrenByName(*child, name, includeInactive)) return c;
  return nullptr;
}

Component* ComponentTypes::GetInParentByName(const SceneObject& object, std::string_view name) {
  for (const SceneObject* o = &object; o != nullptr; o = o->parent())
    if (Component* c = GetByName(*o, name)) return c;
  return nullptr;
}

bool ComponentTypes::Known(std::string_view name) { return Lookup(name) != nullptr; }

std::vector<std::string> ComponentTypes::Names() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : Table()) names.push_back(name);
  return names;
}

}  // namespace engine
