/*
 * Binds a scene object to a script table and forwards the object's lifecycle to it. Init asks
 * LuaManager for the table, fills it with references and texts, then looks up the script's methods
 * once and keeps them as handles, which the engine callbacks call with the table as first
 * argument. OnEnable and OnDisable add and remove the per-second action in the manager. LuaDispose
 * calls the script's OnDestroy and empties the handles, after which the callbacks have nothing to
 * call.
 */
#include "lua/LuaComponent.h"

#include "lua/LuaManager.h"
#include "lua/ReferenceContainer.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"

LuaComponent::LuaComponent(std::string type, std::optional<std::vector<ObjectReference>> references,
                           std::optional<std::vector<String>> strings)
    : m_type(std::move(type)), m_objectReference(std::move(references)), m_strings(std::move(strings)) {}

void LuaComponent::RemapReferences(const engine::CloneMap& map) {
  if (m_objectReference)
    for (ObjectReference& entry : *m_objectReference) map.Remap(entry.value);
}

LuaComponent::~LuaComponent() {
  // A component freed while still registered must never be called again.
  if (LuaManager* manager = LuaManager::Instance()) manager->ForgetUpdatePerSecondTarget(this);
}

script::LuaTable LuaComponent::GetLuaTable() {
  Init();
  return m_table;
}

// A failed attempt leaves both flags false, so a later call tries again, for instance once
// LuaManager is initialized. After a success m_bIsInitd stays true, even through LuaDispose, so no
// second table is made.
void LuaComponent::Init() {
  if (m_bIsInitd || m_initialising) return;
  if (m_type.empty()) {
    engine::Log::Errorf("lua type is not specified on {}", Describe());
    return;
  }
  LuaManager* manager = LuaManager::Instance();
  if (manager == nullptr || !manager->Initialized()) {
    engine::Log::Errorf("luaManager hasn't initialized when init {}.", Describe());
    return;
  }
  m_table = manager->CreateLuaComponentByName(sceneObject(), m_type);
  if (!m_table) {
    engine::Log::Errorf("CreateLuaComponentByName gave no table for {}", Describe());
    return;
  }
  m_initialising = true;
  // Values go in before the script's Awake is called, so Awake can already read them.
  GiveValues();
  m_onAwake = m_table.GetFunction("Awake");
  m_onStart = m_table.GetFunction("Start");
  m_onEnable = m_table.GetFunction("OnEnable");
  m_onDisable = m_table.GetFunction("OnDisable");
  m_onUpdate = m_table.GetFunction("Update");
  m_onUpdatePerSecond = m_table.GetFunction("UpdatePerSecond");
  m_onDestroy = m_table.GetFunction("OnDestroy");
  m_initialising = false;
  m_bIsInitd = true;
}

void LuaComponent::GiveValues() {
  if (m_objectReference) {
    for (const ObjectReference& entry : *m_objectReference) {
      auto* container = dynamic_cast<ReferenceContainer*>(entry.value.get());
      // A flagged container is replaced by its own entries, one level deep; a container found
      // among those is set as a plain object.
      if (container != nullptr && container->IsNeedSetValueToLua) {
        if (container->m_objectReference)
          for (const ObjectReference& inner : *container->m_objectReference) SetEntry(inner);
      } else {
        SetEntry(entry);
      }
    }
  }
  // Texts follow references, so a text with the same name as a reference replaces it.
  if (m_strings) {
    for (const String& s : *m_strings) m_table.Set(s.name, s.value);
  }
}

void LuaComponent::SetEntry(const ObjectReference& entry) {
  engine::Object* value = entry.value.get();
  if (auto* other = dynamic_cast<LuaComponent*>(value)) {
    // The script gets the other component's table, bound on demand. If A and B refer to each
    // other, A's Init binds B, and B receives A's half-filled table, which A then goes on filling.
    script::LuaTable table = other->GetLuaTable();
    if (table) m_table.Set(entry.name, table);
    else m_table.SetNil(entry.name);
    return;
  }
  if (value == nullptr) m_table.SetNil(entry.name);
  else m_table.Set(entry.name, value);
}

void LuaComponent::Call(const std::string& funName) {
  // Unlike GetLuaTable, this does not bind: on an unbound or disposed component the call is
  // dropped.
  if (!m_table) return;
  script::LuaFunction fn = m_table.GetFunction(funName);
  if (fn) fn.Call(m_table);
}

void LuaComponent::RemoveString(const std::string&) { engine::Log::Error("It is editor-only method"); }

void LuaComponent::Awake() {
  Init();
  if (m_onAwake) m_onAwake.Call(m_table);
}

void LuaComponent::OnEnable() {
  if (m_onEnable) m_onEnable.Call(m_table);
  if (m_onUpdatePerSecond) {
    if (LuaManager* manager = LuaManager::Instance())
      manager->RegisterUpdatePerSecond(LuaManager::Action::Of<&LuaComponent::UpdatePerSecond>(this));
  }
}

void LuaComponent::Start() {
  if (m_onStart) m_onStart.Call(m_table);
}

void LuaComponent::Update() {
  if (!m_onUpdate) return;
  Init();
  m_onUpdate.Call(m_table, engine::Time::deltaTime());
}

void LuaComponent::UpdatePerSecond() {
  // After LuaDispose the action may still be registered; the emptied handle makes the call do
  // nothing.
  if (!m_onUpdatePerSecond) return;
  Init();
  m_onUpdatePerSecond.Call(m_table);
}

void LuaComponent::OnDisable() {
  if (m_onDisable) m_onDisable.Call(m_table);
  if (m_onUpdatePerSecond) {
    if (LuaManager* manager = LuaManager::Instance())
      manager->UnregisterUpdatePerSecond(LuaManager::Action::Of<&LuaComponent::UpdatePerSecond>(this));
  }
}

void LuaComponent::LuaDispose() {
  // After the environment is gone there is nobody to tell.
  if (m_onDestroy && m_table.Valid()) m_onDestroy.Call(m_table);
  DropHandles();
}

void LuaComponent::DropHandles() {
  m_table.Reset();
  m_onAwake.Reset();
  m_onStart.Reset();
  m_onEnable.Reset();
  m_onDisable.Reset();
  m_onDestroy.Reset();
  m_onUpdate.Reset();
  m_onUpdatePerSecond.Reset();
}
