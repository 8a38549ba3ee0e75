/*
 * Stores what one environment has installed in vectors indexed by type id, grown on demand, with a
 * hash map beside them for engine objects' dynamic types. Ids and exported names are shared by the
 * whole process, and a mutex guards the names.
 */
#include "platform/script/ClassTable.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace script::detail {
namespace {

std::atomic<int> g_nextTypeId{0};

// Registries may be built on several threads (one host each); names are read on error paths.
std::mutex g_namesMutex;
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

template <class T>
void Put(std::vector<const T*>& v, int typeId, const T* info) {
  auto i = static_cast<size_t>(typeId);
  // Ids are process-wide, so gaps are normal: id 7 put into an empty vector makes eight entries, 0
  // to 6 null, which lookups report as not installed.
  if (i >= v.size()) v.resize(i + 1, nullptr);
  v[i] = info;
}

}  // namespace

// Relaxed order is enough, as only uniqueness matters here.
int NextTypeId() { return g_nextTypeId.fetch_add(1, std::memory_order_relaxed); }

const ClassInfo* ClassTable::FindDynamic(const std::type_info& type) const {
  if (m_dynamic.empty()) return nullptr;
  // Matches the exact type, without walking up to base classes.
  auto it = m_dynamic.find(std::type_index(type));
  return it != m_dynamic.end() ? it->second : nullptr;
}

void ClassTable::Set(int typeId, const ClassInfo* info, bool engineObject, const std::type_info& type) {
  Put(m_classes, typeId, info);
  if (engineObject) m_dynamic[std::type_index(type)] = info;
}

void ClassTable::SetValueMetatable(int typeId, const ClassInfo* cls, int slot) {
  auto i = static_cast<size_t>(typeId);
  if (i >= m_valueMetatables.size()) m_valueMetatables.resize(i + 1);
  // Clears plainSlot too, so SetPlainMetatable must run after this.
  m_valueMetatables[i] = {cls, slot, 0};
}

void ClassTable::SetPlainMetatable(int typeId, const ClassInfo* cls, int slot) {
  auto i = static_cast<size_t>(typeId);
  if (i < m_valueMetatables.size() && m_valueMetatables[i].cls == cls) m_valueMetatables[i].plainSlot = slot;
}

void ClassTable::SetEnum(int typeId, const EnumInfo* info) { Put(m_enums, typeId, info); }

void ClassTable::Keep(std::shared_ptr<const void> owner) {
  for (const auto& o : m_owners)
    if (o == owner) return;
  m_owners.push_back(std::move(owner));
}

std::string ExportedName(int typeId, const char* fallback) {
  std::lock_guard lock(g_namesMutex);
  const auto& names = Names();
  auto i = static_cast<size_t>(typeId);
  // An empty entry is a gap left by resize; the name is copied while the lock is held.
  if (i < names.size() && !names[i].empty()) return names[i];
  return fallback;
}

void SetExportedName(int typeId, const std::string& name) {
  std::lock_guard lock(g_namesMutex);
  auto& names = Names();
  auto i = static_cast<size_t>(typeId);
  if (i >= names.size()) names.resize(i + 1);
  names[i] = name;
}

}  // namespace script::detail
