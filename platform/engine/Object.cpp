/*
 * Keeps the table that turns handles into live objects. Construction takes a slot from the free
 * list, or appends one, and pairs its index with the slot's current generation; destruction
 * empties the slot, advances the generation and gives the index back. Instance ids come from a
 * separate counter that only goes up.
 */
#include "platform/engine/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace engine {
namespace {

std::vector<uint32_t>& FreeSlots() {
  static std::vector<uint32_t> free;
  return free;
}

int64_t g_nextInstanceId = 1;
size_t g_liveCount = 0;

}  // namespace

namespace detail {
std::vector<HandleSlot>& HandleTable() {
  static std::vector<HandleSlot> table(1);  // slot 0 stays empty: a zero handle never resolves
  return table;
}

std::string DemangledTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  std::string out = status == 0 && name ? name.get() : type.name();
  // "engine::Transform" reads better as "Transform" in logs.
  if (auto pos = out.rfind("::"); pos != std::string::npos && out.find('<') == std::string::npos)
    out.erase(0, pos + 2);
  return out;
}
}  // namespace detail

Object::Object() : m_instanceId(g_nextInstanceId++) {
  auto& table = detail::HandleTable();
  auto& free = FreeSlots();
  uint32_t index;
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    index = static_cast<uint32_t>(table.size());
    table.emplace_back();
    // Growth may move the vector's storage, so the view that Resolve reads is refreshed here;
    // reusing a slot moves nothing.
    detail::g_handleSlots = {table.data(), table.size()};
  }
  table[index].object = this;
  m_handle = {index, table[index].generation};
  ++g_liveCount;
}

Object::~Object() {
  auto& table = detail::HandleTable();
  auto& slot = table[m_handle.index];
  slot.object = nullptr;
  // A handle {5, 1} stops resolving once slot 5 moves to generation 2. On wrap-around 0 is
  // skipped, as it must not name a live object.
  if (++slot.generation == 0) slot.generation = 1;
  FreeSlots().push_back(m_handle.index);
  --g_liveCount;
}

std::string Object::Describe() const { return detail::DemangledTypeName(typeid(*this)); }

size_t Object::LiveCount() { return g_liveCount; }

}  // namespace engine
