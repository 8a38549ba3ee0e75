/*
 * Keeps the failure count and the abort switch that the checkers of a process share, and turns a
 * failed Check into a log line, a count and, with the switch on, an abort.
 */
#include "platform/engine/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/engine/Log.h"

namespace engine {
namespace {
#ifdef NDEBUG
std::atomic<bool> g_abort{false};
#else
std::atomic<bool> g_abort{true};
#endif
std::atomic<long> g_failures{0};
}  // namespace

void ThreadChecker::SetAbortOnFailure(bool enabled) { g_abort.store(enabled); }
bool ThreadChecker::AbortOnFailure() { return g_abort.load(); }
long ThreadChecker::Failures() { return g_failures.load(); }

void ThreadChecker::Report(std::string_view what, const std::source_location& where) {
  g_failures.fetch_add(1);
  Log::Errorf("Thread check failed: {} was called on the wrong thread ({}:{})", what, where.file_name(), where.line());
  if (g_abort.load()) {
    // what is a string_view and need not end in a zero byte, so its length goes to %.*s, which
    // takes an int.
    std::fprintf(stderr, "assertion failed: %.*s called on the wrong thread (%s:%u)\n", static_cast<int>(what.size()),
                 what.data(), where.file_name(), static_cast<unsigned>(where.line()));
    std::abort();
  }
}

}  // namespace engine
