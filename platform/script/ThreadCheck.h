// The rule that only the thread which created an environment may enter its VM: a checked path
// that refuses and logs, plus a debug assertion that stops at the mistake in debug builds.
#pragma once

#include <string_view>

namespace script {

namespace detail {
class EnvCore;
}

// Debug builds assert on a refused call by default; tests of the checked path switch it off.
void SetAssertOnWrongThread(bool enabled);
bool AssertOnWrongThread();

// True on the main thread. Otherwise logs "Lua call refused: <what> ..." and returns false
// (after the debug assertion, when it is on).
bool CheckMainThread(const detail::EnvCore& core, std::string_view what);

}  // namespace script
