#include "apps/gorse/HostOptions.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/engine/Application.h"

namespace gorse::cli {

std::string UseWritableDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path writable(dir);
  fs::create_directories(writable, ec);
  if (ec || !fs::is_directory(writable, ec))
    return fmt::format("writable directory {} cannot be created: {}", writable.string(),
                       ec ? ec.message() : "not a directory");
  if (::access(writable.c_str(), W_OK | X_OK) != 0)
    return fmt::format("writable directory {} is not writable: {}", writable.string(), std::strerror(errno));
  engine::Application::SetPersistentDataPath(fs::absolute(writable, ec));
  return {};
}

}  // namespace gorse::cli
