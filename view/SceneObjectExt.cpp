#include "view/SceneObjectExt.h"

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace view::SceneObjectExt {

bool IsNull(const engine::Ref<engine::Object>& o) { return o.get() == nullptr; }

void RemoveSelf(engine::Object* o) {
  if (o == nullptr) return;
  if (engine::Engine* e = engine::Engine::Current()) e->Destroy(o);
}

size_t RemoveChildren(engine::SceneObject& go) {
  engine::Engine& e = go.engine();
  // One pass over the children as they are now: a child that cannot be detached (the object
  // is being torn down) must not keep a "while there are children" loop spinning.
  std::vector<engine::SceneObject*> children(go.children().begin(), go.children().end());
  for (engine::SceneObject* child : children) {
    child->SetParent(nullptr, /*worldPositionStays=*/false);
    e.Destroy(child);
  }
  return children.size();
}

std::string EncodeToPNGData(const engine::Texture2D* texture) {
  if (texture == nullptr) {
    engine::Log::Error("EncodeToPNGData: no texture to encode");
    return {};
  }
  return texture->EncodeToPNG();
}

void SetPos(engine::SceneObject& go, float x, float y, float z) { go.transform()->SetPosition({x, y, z}); }

engine::Vector3 GetPos(const engine::SceneObject& go) { return go.transform()->position(); }

void SetTransform(engine::Transform& t, const engine::Transform& target, bool scale) {
  t.SetPosition(target.position());
  t.SetRotation(target.rotation());
  if (scale) t.SetLocalScale(target.localScale());
}

void SetPosition(engine::Transform& t, float x, float y, float z) { t.SetPosition({x, y, z}); }

void SetLocalScale(engine::Transform& t, float x, float y, float z) { t.SetLocalScale({x, y, z}); }

void SetLocalRotation(engine::Transform& t, float x, float y, float z) { t.SetLocalEulerAngles({x, y, z}); }

}  // namespace view::SceneObjectExt
