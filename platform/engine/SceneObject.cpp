/*
 * Keeps the object tree, the scene root lists and the active state in step. An object placed in a
 * scene sits in one sibling list, its parent's children or the scene's roots, and SiblingList
 * picks it from m_parent. Changes of flag or parent end in UpdateActiveInHierarchy, which has the
 * engine activate or deactivate components down the tree.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Scene.h"

namespace engine {

SceneObject::SceneObject(Engine& engine, std::string name, bool ui) : m_engine(&engine), m_name(std::move(name)) {
  if (ui)
    m_transform = std::make_unique<RectTransform>();
  else
    m_transform = std::make_unique<Transform>();
  m_transform->m_object = this;
}

SceneObject::~SceneObject() = default;

RectTransform* SceneObject::rectTransform() const { return dynamic_cast<RectTransform*>(m_transform.get()); }

void* SceneObject::AllocateComponent(size_t size) { return m_engine->m_arena->Allocate(size); }
void SceneObject::FreeComponent(void* block, size_t size) { m_engine->m_arena->Free(block, size); }

ComponentPtr SceneObject::Adopt(Component* c, size_t size) {
  // Records which arena the block came from and its size, which Free needs. Components passed in
  // as a unique_ptr skip this step.
  c->m_arena = m_engine->m_arena.get();
  c->m_allocSize = static_cast<uint32_t>(size);
  return ComponentPtr(c);
}

void SceneObject::Attach(ComponentPtr component) {
  Component* c = component.get();
  // The back pointer, the list entry and the registration come before Activate, so hooks that run
  // there find the component in place. On an object pending destruction it is marked as well and
  // never activated.
  c->m_object = this;
  m_components.push_back(std::move(component));
  m_engine->Register(c);
  if (IsPendingDestroy()) {
    c->MarkPendingDestroy();
    return;
  }
  if (m_activeInHierarchy) m_engine->Activate(c);
}

void SceneObject::SetActive(bool active) {
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  // Outside a scene only the flag is stored.
  if (!m_scene) return;
  UpdateActiveInHierarchy(m_parent ? m_parent->m_activeInHierarchy : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  bool now = parentActive && m_activeSelf && !IsPendingDestroy();
  // Children depend on their parent only through this value, so an unchanged result ends the walk.
  // Switching on an object below an inactive parent stops here and runs no hooks.
  if (now == m_activeInHierarchy) return;
  m_activeInHierarchy = now;
  // By index: hooks may add components or children while we walk.
  for (size_t i = 0; i < m_components.size(); ++i) {
    Component* c = m_components[i].get();
    if (c->IsPendingDestroy()) continue;
    if (now)
      m_engine->Activate(c);
    else
      m_engine->Deactivate(c);
    // A hook may have flipped us back; the newer state already propagated.
    if (m_activeInHierarchy != now) return;
  }
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->UpdateActiveInHierarchy(m_activeInHierarchy);
}

std::vector<SceneObject*>& SceneObject::SiblingList() { return m_parent ? m_parent->m_children : m_scene->m_roots; }

size_t SceneObject::GetSiblingIndex() const {
  const auto& list = m_parent ? m_parent->m_children : m_scene->m_roots;
  // Gives the list's size when the object isn't in it.
  return static_cast<size_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void SceneObject::SetSiblingIndex(size_t index) {
  auto& list = SiblingList();
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // The index counts positions after the removal. In A, B, C, moving A to 2 leaves B, C and then
  // gives B, C, A; an index of 9 is cut to 2 with the same result.
  index = std::min(index, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), this);
}

// An object counts as a child of itself, which lets SetParent refuse both self-parenting and
// longer cycles with one test.
bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
  for (const SceneObject* o = this; o; o = o->m_parent)
    if (o == ancestor) return true;
  return false;
}

SceneObject* SceneObject::root() {
  SceneObject* o = this;
  while (o->m_parent) o = o->m_parent;
  return o;
}

// Changes only the scene pointers of the subtree; the caller keeps the root lists right.
void SceneObject::MoveToScene(Scene* scene) {
  m_scene = scene;
  for (SceneObject* child : m_children) child->MoveToScene(scene);
}

bool SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (!m_scene) return false;  // already torn down
  if (parent == m_parent) return true;
  if (parent && (parent->IsChildOf(this) || parent->IsPendingDestroy())) {
    Log::Errorf("Cannot parent '{}' under '{}': {}", m_name, parent->m_name,
                parent->IsPendingDestroy() ? "the parent is being destroyed" : "that would make a cycle");
    return false;
  }
  // Read before relinking, because world values depend on the parent chain that is about to
  // change.
  Vector3 worldPos = m_transform->position();
  Quaternion worldRot = m_transform->rotation();
  Vector3 worldScale = m_transform->lossyScale();

  // Must be taken before m_parent changes, since SiblingList would then return the new list.
  auto& oldList = SiblingList();
  oldList.erase(std::remove(oldList.begin(), oldList.end(), this), oldList.end());
  m_parent = parent;
  if (parent) {
    parent->m_children.push_back(this);
    if (parent->m_scene != m_scene) MoveToScene(parent->m_scene);
  } else {
    m_scene->m_roots.push_back(this);
  }

  if (worldPositionStays) {
    m_transform->SetRotation(worldRot);
    Vector3 parentScale = parent ? parent->transform()->lossyScale() : Vector3{1, 1, 1};
    // Local scale is the world scale divided by the new parent's: a world scale of 6 below a
    // parent of 2 becomes 3.
    m_transform->SetLocalScale(SafeDivide(worldScale, parentScale));
    m_transform->SetPosition(worldPos);
  }
  // Runs after the new links are set, so moving below an inactive parent deactivates the object,
  // and moving out may activate it.
  UpdateActiveInHierarchy(m_parent ? m_parent->m_activeInHierarchy : true);
  return true;
}

SceneObject* SceneObject::FindChild(std::string_view path) const {
  const SceneObject* at = this;
  while (!path.empty()) {
    // For "Panel/Button" the first turn takes "Panel" and leaves "Button"; the second finds no
    // slash, takes the rest and ends the loop. The first live child with a matching name is
    // followed without backtracking, so a second "Panel" is never searched.
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const SceneObject* next = nullptr;
    for (SceneObject* child : at->m_children)
      if (child->m_name == part && !child->IsPendingDestroy()) {
        next = child;
        break;
      }
    if (!next) return nullptr;
    at = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  // An empty path never leaves this object and yields null.
  return at == this ? nullptr : const_cast<SceneObject*>(at);
}

}  // namespace engine
