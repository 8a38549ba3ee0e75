// The part of a Lua environment that handles share with it: the state pointer (null once the
// environment is closed), the main-thread identity, the queue of handles dropped off-thread,
// the memory accounting of the allocator, the error counter and the installed classes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "platform/script/ClassTable.h"
#include "platform/script/SetterCache.h"
#include "platform/script/SmallBlocks.h"

namespace script {

// Turns a module name into its source bytes, or nothing when this loader does not have it.
using Loader = std::function<std::optional<std::string>(std::string_view moduleName)>;

// Sees every Lua error the environment reports (after it went to the log).
using ErrorHook = std::function<void(std::string_view message, std::string_view traceback)>;

namespace detail {

class EnvCore : public std::enable_shared_from_this<EnvCore> {
 public:
  // Owned by the main thread. Cleared (set to null) before lua_close returns to the owner.
  lua_State* L = nullptr;
  // Fixed at creation; every entry into Lua compares against it.
  const std::thread::id mainThread = std::this_thread::get_id();

  // The address of a thread_local is a per-thread identity that costs no call to read.
  static const void* ThreadTag() {
    static thread_local char tag;
    return &tag;
  }
  const void* const mainThreadTag = ThreadTag();

  bool OnMainThread() const { return ThreadTag() == mainThreadTag; }

  // Any thread. On the main thread the registry slot is freed at once; elsewhere it is queued
  // for the next housekeeping step, because touching the VM off-thread would corrupt it.
  void ReleaseRef(int ref);
  // Main thread: frees the slots queued by other threads. Cheap when nothing is queued.
  void DrainReleases();
  size_t PendingReleases();

  // Allocator accounting; main thread (the allocator only runs inside the VM).
  size_t memoryUsed = 0;
  size_t memoryLimit = 0;  // 0: unlimited
  uint64_t allocations = 0;
  // Freed small blocks kept for the next allocations of their size (see SmallBlocks.h).
  SmallBlocks smallBlocks;

  // How many of our C entries (member thunks, trampolines, loaders) are running: 0 means host
  // code at top level, where the base frame's LUA_MINSTACK slots are all ours.
  int cDepth = 0;
  // The message handler sits at index 1 of the main thread's base frame.
  bool handlerAtBase = false;

  // Main thread.
  // The host classes installed here (per environment: registries never share this).
  ClassTable classes;
  // Property writes (obj.key = value) of the classes above.
  SetterCache setters;
  std::vector<Loader> loaders;
  ErrorHook errorHook;
  uint64_t errorCount = 0;
  bool interceptExit = false;
  std::optional<int> exitCode;
  // Set by an intercepted os.exit until the host begins its shutdown: the script is unwinding,
  // and any thread of it that runs another instruction raises the exit sentinel again.
  bool exitUnwinding = false;
  // The innermost C entry running (a chain through the CEntry objects on the C++ stack): the
  // threads that are inside host code, which an exit must unwind too.
  class CEntry* topEntry = nullptr;

  // Script time limit: 0 is none. Each call from the host into Lua at top level (cDepth 0)
  // gets a fresh deadline; the count hook compares against it.
  std::chrono::steady_clock::duration timeLimit{};
  std::chrono::steady_clock::time_point deadline{};
  void ArmDeadline() {
    if (timeLimit.count() != 0) deadline = std::chrono::steady_clock::now() + timeLimit;
  }

 private:
  std::atomic<bool> m_hasPending{false};
  std::mutex m_pendingMutex;  // guards m_pending
  std::vector<int> m_pending;
};

// The core stored in the state's extra space (coroutines inherit it).
inline EnvCore* CoreOf(lua_State* L) { return *static_cast<EnvCore**>(lua_getextraspace(L)); }

// Marks a C entry from Lua for its scope (unwinds with Lua errors too: they are C++ exceptions).
class CEntry {
 public:
  explicit CEntry(lua_State* L) : m_core(CoreOf(L)), m_state(L), m_previous(m_core->topEntry) {
    ++m_core->cDepth;
    m_core->topEntry = this;
  }
  ~CEntry() {
    --m_core->cDepth;
    m_core->topEntry = m_previous;
  }
  CEntry(const CEntry&) = delete;
  CEntry& operator=(const CEntry&) = delete;

  lua_State* state() const { return m_state; }
  const CEntry* previous() const { return m_previous; }

 private:
  EnvCore* m_core;
  lua_State* m_state;
  CEntry* m_previous;
};

}  // namespace detail
}  // namespace script
