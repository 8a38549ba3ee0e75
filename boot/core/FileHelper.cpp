/*
 * Deletes one regular file, turning each failure into a log line and a false result.
 */
#include "boot/core/FileHelper.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/engine/Log.h"

bool FileHelper::RemoveFile(std::string_view fullPath) {
  if (fullPath.empty()) {
    engine::Log::Info("file path is null");
    return false;
  }
  std::filesystem::path path{std::string(fullPath)};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    engine::Log::Info("file not exist");
    return false;
  }
  // remove gives false without an error when the file vanished after the check, hence the "not
  // removed" text.
  if (!std::filesystem::remove(path, ec) || ec) {
    engine::Log::Error(fmt::format("delete file {} exception: {}", fullPath, ec ? ec.message() : "not removed"));
    return false;
  }
  return true;
}
