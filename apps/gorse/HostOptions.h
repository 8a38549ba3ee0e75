// Options that every command hosting content shares (`run`, `exec`): the writable directory.
#pragma once

#include <string>

namespace gorse::cli {

// Creates DIR if needed, checks that it is a writable directory, and makes it the engine's
// persistent data path. Returns the reason when it cannot (empty on success).
std::string UseWritableDirectory(const std::string& dir);

}  // namespace gorse::cli
