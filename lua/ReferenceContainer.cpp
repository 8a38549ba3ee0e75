/*
 * Points a copied container's entries into the copy and empties them on request; without an array
 * both do nothing to entries.
 */
#include "lua/ReferenceContainer.h"

#include "platform/engine/CloneMap.h"

void ReferenceContainer::RemapReferences(const engine::CloneMap& map) {
  if (m_objectReference)
    for (ObjectReference& entry : *m_objectReference) map.Remap(entry.value);
}

void ReferenceContainer::ClearReference() {
  if (m_objectReference) {
    for (ObjectReference& entry : *m_objectReference) entry.value.reset();
  }
  m_objectReference.reset();
}
