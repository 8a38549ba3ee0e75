// ReferenceContainer: named references kept on a scene object. With IsNeedSetValueToLua set it
// is transparent: a LuaComponent that references it receives the container's entries instead.
#pragma once

#include <optional>
#include <vector>

#include "lua/ObjectReference.h"
#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

// Copied by Instantiate with its entries, each pointed into the copy where it named an object
// of the original.
class ReferenceContainer : public engine::Cloneable<ReferenceContainer> {
 public:
  bool IsNeedSetValueToLua = false;
  std::optional<std::vector<ObjectReference>> m_objectReference;

  const std::optional<std::vector<ObjectReference>>& ObjReference() const { return m_objectReference; }
  // Empties every entry, then drops the array.
  void ClearReference();
  // Editor-side maintenance: nothing to do at run time.
  bool AddObjectReference(const ObjectReference&) { return true; }
  bool ClearNone() { return true; }
  bool PrintAll() { return true; }
  std::string TypeName() const override { return "ReferenceContainer"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override;
};
