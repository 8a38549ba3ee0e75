/*
 * Frees Lua registry slots for handles dropped on any thread: the main thread unrefs at once,
 * others queue the ref until the main thread drains it.
 */
#include "platform/script/EnvCore.h"

namespace script::detail {

void EnvCore::ReleaseRef(int ref) {
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  if (OnMainThread()) {
    // luaL_unref only rewrites existing slots of the registry: it never allocates or raises.
    if (L != nullptr) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return;
  }
  std::lock_guard lock(m_pendingMutex);
  m_pending.push_back(ref);
  m_hasPending.store(true, std::memory_order_release);
}

void EnvCore::DrainReleases() {
  if (!m_hasPending.load(std::memory_order_acquire)) return;
  std::vector<int> refs;
  {
    std::lock_guard lock(m_pendingMutex);
    refs.swap(m_pending);
    // Cleared under the lock that guards the push, so a ref queued after the swap sets it again
    // and is not stranded.
    m_hasPending.store(false, std::memory_order_relaxed);
  }
  if (L == nullptr) return;
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

size_t EnvCore::PendingReleases() {
  std::lock_guard lock(m_pendingMutex);
  return m_pending.size();
}

}  // namespace script::detail
