#include "lua/ReferenceContainer.h"

void ReferenceContainer::ClearReference() {
  if (m_objectReference) {
    for (ObjectReference& entry : *m_objectReference) entry.value.reset();
  }
  m_objectReference.reset();
}
