// LuaComponent: binds one scene object to one instance of a script class. Asks the scripts for
// a table of its type, fills it with the object's named references and texts, and calls the
// table's methods at the component's lifecycle moments and once per second. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lua/DisposableBehaviour.h"
#include "lua/ObjectReference.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/LuaRef.h"

class LuaComponent : public engine::Cloneable<LuaComponent, DisposableBehaviour> {
 public:
  struct String {
    std::string name;
    std::string value;
  };

  LuaComponent() = default;
  // The creation path for code and scripts: type, references and texts are in place before the
  // engine's Awake, so the object need not be switched off and on around AddComponent (which
  // would give every sibling OnDisable/OnEnable). go->AddComponent<LuaComponent>("Panel").
  explicit LuaComponent(std::string type, std::optional<std::vector<ObjectReference>> references = std::nullopt,
                        std::optional<std::vector<String>> strings = std::nullopt);
  // A copy (Instantiate) of a row or panel is bound afresh when it wakes: a new table of the
  // same type, given the references (the copy's own objects where they named the original's)
  // and the texts. The original's table and what its script stored there stay the original's.
  LuaComponent(const LuaComponent& o)
      : engine::Cloneable<LuaComponent, DisposableBehaviour>(o), m_type(o.m_type), m_objectReference(o.m_objectReference),
        m_strings(o.m_strings) {}
  ~LuaComponent() override;

  std::string m_type;
  std::optional<std::vector<ObjectReference>> m_objectReference;
  std::optional<std::vector<String>> m_strings;

  const std::string& type() const { return m_type; }
  // Binds first when not bound yet; empty when the binding cannot be made or was disposed.
  // While the binding is being made (a reference back to this component), the table being
  // filled.
  script::LuaTable GetLuaTable();
  void Init();
  // Calls the table's function funName with the table, when there is one.
  void Call(const std::string& funName);
  void LuaDispose() override;
  bool IsBound() const { return m_bIsInitd; }

  // Editor-side maintenance: nothing to do at run time.
  void SetType(const std::string&) {}
  void RemoveString(const std::string& name);
  bool AddObjectReference(const ObjectReference&) { return true; }
  bool ClearNone() { return true; }
  bool PrintAll() { return true; }

  std::string TypeName() const override { return m_type.empty() ? "LuaComponent" : m_type; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void RemapReferences(const engine::CloneMap& map) override;

 private:
  void UpdatePerSecond();
  void SetEntry(const ObjectReference& entry);
  void GiveValues();
  void DropHandles();

  script::LuaTable m_table;
  script::LuaFunction m_onAwake;
  script::LuaFunction m_onStart;
  script::LuaFunction m_onEnable;
  script::LuaFunction m_onDisable;
  script::LuaFunction m_onDestroy;
  script::LuaFunction m_onUpdate;
  script::LuaFunction m_onUpdatePerSecond;
  bool m_bIsInitd = false;
  // Set from the moment the table exists until the binding is made: a re-entrant Init (a
  // reference to itself, or two components referencing each other) returns at once instead
  // of recursing.
  bool m_initialising = false;
};
