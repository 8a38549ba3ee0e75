// Reads a CDN file as text without blocking the main thread, unscrambling data files.
#pragma once

#include <functional>
#include <optional>
#include <string>

class CDNLoader {
 public:
  // callback(text), or nothing when the file is missing (logged), unreadable (silent), or
  // outside the writable directory (logged).
  static void LoadText(const std::string& fullPath, std::function<void(std::optional<std::string>)> callback);
};
