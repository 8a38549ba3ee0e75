// The host classes and enumerations installed into one Lua environment, looked up by host type.
// Every environment has its own table (filled by Registry::InstallInto), so two registries in one
// process never see or clear each other's classes; the metatables live in that state's Lua
// registry, keyed by the ClassInfo address, as luaL_newmetatable keeps its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace script::detail {

struct ClassInfo;
struct EnumInfo;

// A small dense number per host type, so that a lookup is one vector index.
int NextTypeId();
template <class T>
[[gnu::always_inline]] inline int TypeId() {  // on every host-object argument: no call
  static const int id = NextTypeId();
  return id;
}

class ClassTable {
 public:
  const ClassInfo* Find(int typeId) const {
    auto i = static_cast<size_t>(typeId);
    return i < m_classes.size() ? m_classes[i] : nullptr;
  }
  const EnumInfo* FindEnum(int typeId) const {
    auto i = static_cast<size_t>(typeId);
    return i < m_enums.size() ? m_enums[i] : nullptr;
  }
  // The registry slot (an integer key of LUA_REGISTRYINDEX) holding the value-box metatable of
  // cls, the class installed for typeId; 0 when it has none. An integer key is an array read,
  // and every handle or vector a call returns pushes this metatable.
  // plain: the metatable of the class's plain form (ClassBinding::PlainWhen) when it has one.
  int ValueMetatable(int typeId, const ClassInfo* cls, bool plain = false) const {
    auto i = static_cast<size_t>(typeId);
    if (i >= m_valueMetatables.size() || m_valueMetatables[i].cls != cls) return 0;
    const ValueSlot& v = m_valueMetatables[i];
    return plain && v.plainSlot != 0 ? v.plainSlot : v.slot;
  }
  void SetValueMetatable(int typeId, const ClassInfo* cls, int slot);
  void SetPlainMetatable(int typeId, const ClassInfo* cls, int slot);

  // The exported class of an engine object's dynamic type (the most derived exported class).
  const ClassInfo* FindDynamic(const std::type_info& type) const;

  // The latest registration of a type wins, as in one registry.
  void Set(int typeId, const ClassInfo* info, bool engineObject, const std::type_info& type);
  void SetEnum(int typeId, const EnumInfo* info);
  // Keeps a registry's classes alive as long as this environment's closures point into them.
  void Keep(std::shared_ptr<const void> owner);

 private:
  std::vector<const ClassInfo*> m_classes;
  std::vector<const EnumInfo*> m_enums;
  struct ValueSlot {
    const ClassInfo* cls = nullptr;
    int slot = 0;
    int plainSlot = 0;
  };
  std::vector<ValueSlot> m_valueMetatables;
  std::unordered_map<std::type_index, const ClassInfo*> m_dynamic;
  std::vector<std::shared_ptr<const void>> m_owners;
};

// For error texts built where no Lua state is at hand (Convert<T>::Name()): the name the type was
// last exported under in any registry of the process, or fallback. Names only, never lookups.
std::string ExportedName(int typeId, const char* fallback);
void SetExportedName(int typeId, const std::string& name);

}  // namespace script::detail
