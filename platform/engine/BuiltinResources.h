// The application's built-in resources: a folder packaged with the app whose files content
// reads by path without extension ("GameText/en" finds GameText/en.json). Paths are confined
// to the folder. The root is set once at start (the host does it); reads are main thread or any
// thread after that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Font.h"

namespace engine {

class BuiltinResources {
 public:
  // The folder; an empty path means the app ships no resources (every load is absent).
  static void SetRoot(std::filesystem::path root);
  static std::filesystem::path root();

  // The file of a resource path: "dir/name" matches dir/name.EXT for any one extension (a name
  // that has several, such as "name.json" and "name.txt", takes the first by file name order),
  // or dir/name itself when no file has an extension. Nullopt, with the reason in *error, when
  // there is none, the path leaves the folder, or it names a directory.
  static std::optional<std::filesystem::path> Find(std::string_view path, std::string* error = nullptr);

  static std::optional<std::string> LoadText(std::string_view path, std::string* error = nullptr);
  static std::optional<std::vector<uint8_t>> LoadBytes(std::string_view path, std::string* error = nullptr);
  // A font file among the resources, through the font cache.
  static std::shared_ptr<Font> LoadFont(std::string_view path, int faceIndex = 0, std::string* error = nullptr);
};

}  // namespace engine
