/*
 * Gates entry to a Lua environment by asking its core about the calling thread; a mismatch is
 * logged, then aborts the process or returns false, depending on one process-wide atomic switch.
 */
#include "platform/script/ThreadCheck.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "platform/engine/Log.h"
#include "platform/script/EnvCore.h"

namespace script {
namespace {
#ifdef NDEBUG
std::atomic<bool> g_assert{false};
#else
std::atomic<bool> g_assert{true};
#endif
}  // namespace

void SetAssertOnWrongThread(bool enabled) { g_assert.store(enabled); }
bool AssertOnWrongThread() { return g_assert.load(); }

bool CheckMainThread(const detail::EnvCore& core, std::string_view what) {
  if (core.OnMainThread()) return true;
  engine::Log::Errorf(
      "Lua call refused: {} was called from a thread other than the Lua main thread; "
      "marshal the call to the main thread",
      what);
  if (g_assert.load()) {
    // A string_view need not end in a NUL, so the precision bounds what %s reads.
    std::fprintf(stderr, "assertion failed: Lua entered off the main thread (%.*s)\n",
                 static_cast<int>(what.size()), what.data());
    std::abort();
  }
  return false;
}

}  // namespace script
