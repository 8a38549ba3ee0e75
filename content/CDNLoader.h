// Reads a CDN file as text without blocking the main thread, unscrambling data files.
#pragma once

#include <functional>
#include <optional>
#include <string>

class CDNLoader {
 public:
  // callback(text), or nothing when the file is missing (logged), unreadable (silent), or
  // outside the writable directory (logged). Runs on the main thread on a later frame, or not
  // at all when the engine shuts down before the read is back (nothing of the read stays behind).
  static void LoadText(const std::string& fullPath, std::function<void(std::optional<std::string>)> callback);
};
