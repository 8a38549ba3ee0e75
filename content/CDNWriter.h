// Writes CDN files safely: the bytes go to a uniquely named temporary file beside the target,
// are synced to disk, and the temporary is renamed over the target, so a reader sees the old
// file or the new one, never a part and never no file. Not exported to scripts.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

class CDNWriter {
 public:
  // callback(true) once the new content is in place; callback(false) on every failure, with
  // the old file untouched. Paths must lie under the writable directory. An engine shut down
  // before the write is back still has it finished (or failed whole), but calls nobody.
  static void WriteFileBytesAsync(const std::string& fullPath, std::vector<std::byte> bytes, std::function<void(bool)> callback);
  // "temp_" + the file name + a suffix unique in this process, beside fullPath; empty when the
  // path has no directory part.
  static std::string GetTempFilePath(const std::string& fullPath);
  static void ReplaceFile(const std::string& fullPath, const std::string& tmpFullPath,
                          std::function<void(bool, const std::string&)> callback);
  static void CreateDirectoryIfNotExist(const std::string& fullPath);
};
