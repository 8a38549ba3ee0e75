// Deleting one file with a log line instead of an error.
#pragma once

#include <string_view>

class FileHelper {
 public:
  // True when the file existed and was deleted. Logs "file path is null" for an empty path,
  // "file not exist" when there is no regular file there, and the error line
  // "delete file <path> exception: <message>" when deletion fails. Never throws.
  static bool RemoveFile(std::string_view fullPath);
};
