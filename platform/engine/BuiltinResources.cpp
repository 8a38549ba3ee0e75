/*
 * Turns an extensionless resource path into a file under one process-wide root folder, then reads
 * it as text, bytes or a font. Each loader goes through Find, which confines the folder part of
 * the path, picks a file in that folder and confines the result again. The root sits behind a
 * mutex and is copied out, so a lookup works on one value from start to end. Failures come back as
 * an empty result, with the reason written to the error string if the caller gave one.
 */
#include "platform/engine/BuiltinResources.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"

namespace engine {

namespace {

std::mutex g_rootMutex;
std::filesystem::path& Root() {
  // Allocated once and never freed, so the path stays usable by code that runs during static
  // destruction.
  static auto* root = new std::filesystem::path();
  return *root;
}

}  // namespace

void BuiltinResources::SetRoot(std::filesystem::path root) {
  std::lock_guard lock(g_rootMutex);
  Root() = std::move(root);
}

std::filesystem::path BuiltinResources::root() {
  std::lock_guard lock(g_rootMutex);
  return Root();
}

std::optional<std::filesystem::path> BuiltinResources::Find(std::string_view path, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::filesystem::path> {
    if (error) *error = fmt::format("built-in resource \"{}\": {}", path, why);
    return std::nullopt;
  };
  std::filesystem::path base = root();
  if (base.empty()) return fail("the app has no built-in resources");
  // An embedded NUL would cut the name short once it reaches the operating system as a C string.
  if (path.empty() || path.find('\0') != std::string_view::npos) return fail("not a resource path");
  std::error_code ec;
  // Resolves symbolic links in the root and fails when the folder does not exist, so both
  // confinement checks below compare against a physical path.
  std::filesystem::path physicalRoot = std::filesystem::canonical(base, ec);
  if (ec) return fail(fmt::format("the resource folder {} is missing", base.string()));
  PathRoot roots[] = {{physicalRoot, false}};
  ConfineOptions dirOptions;
  dirOptions.target = PathTarget::Directory;
  dirOptions.base = physicalRoot;
  std::filesystem::path requested(path);
  std::string parent = requested.parent_path().string();
  std::string why;
  auto dir = ConfinePath(parent.empty() ? "." : parent, roots, dirOptions, &why);
  if (!dir) return fail(why);
  std::string stem = requested.filename().string();
  if (stem.empty() || stem == "." || stem == "..") return fail("not a resource path");
  // Deterministic choice among name.EXT candidates: the smallest file name.
  std::optional<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
    std::string name = entry.path().filename().string();
    // With stem "en", "en.json" matches, but "en." (nothing after the dot) and "en.meta.json" (a
    // second dot) do not.
    bool match = name == stem || (name.size() > stem.size() + 1 && name.compare(0, stem.size(), stem) == 0 &&
                                  name[stem.size()] == '.' && name.find('.', stem.size() + 1) == std::string::npos);
    if (!match || name == stem || entry.is_directory(ec)) continue;
    // Directory iteration has no specified order, so comparing names keeps the result the same on
    // every machine.
    if (!found || name < found->filename().string()) found = entry.path();
  }
  // Only now is a file named exactly like the request considered; this is also how a path that
  // already carries its extension, such as "en.json", is found.
  if (!found) {
    std::filesystem::path exact = *dir / stem;
    if (std::filesystem::is_regular_file(exact, ec)) found = exact;
  }
  if (!found) return fail("not found");
  // The first check covered only the folder; the chosen entry may itself be a symbolic link, so it
  // is checked as well.
  ConfineOptions fileOptions;
  fileOptions.base = physicalRoot;
  auto file = ConfinePath(found->string(), roots, fileOptions, &why);
  if (!file) return fail(why);
  return file;
}

std::optional<std::string> BuiltinResources::LoadText(std::string_view path, std::string* error) {
  auto file = Find(path, error);
  if (!file) return std::nullopt;
  std::string why;
  auto text = ReadFileText(*file, &why);
  if (!text && error) *error = fmt::format("built-in resource \"{}\": {}", path, why);
  return text;
}

std::optional<std::vector<uint8_t>> BuiltinResources::LoadBytes(std::string_view path, std::string* error) {
  auto text = LoadText(path, error);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

std::shared_ptr<Font> BuiltinResources::LoadFont(std::string_view path, int faceIndex, std::string* error) {
  auto file = Find(path, error);
  if (!file) return nullptr;
  return Font::Load(file->string(), faceIndex, error);
}

}  // namespace engine
