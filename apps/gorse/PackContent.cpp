// The content builder: source tree + labels file -> bundles + catalogue.
//
// labels.json: {"version":"3","bundles":[{"name":"lua.bundle","include":["Lua/"],
//               "labels":["Lua"],"deps":[]}, ...]}
// A file goes into the first bundle with an include prefix of its relative path; files no
// bundle includes go into "default.bundle" labelled "Default".
#include "apps/gorse/PackContent.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "apps/gorse/Command.h"
#include "platform/catalog/ContentWriter.h"
#include "platform/catalog/SafePath.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"
#include "protect/Crypt.h"

namespace gorse::cli {

namespace fs = std::filesystem;

namespace {

// One entry of the labels file. The include texts are plain prefixes of the relative path, so
// "Lua/" takes "Lua/a.lua", while "Lua" would also take "LuaExtra/b.lua".
struct BundleRule {
  std::string name;
  std::vector<std::string> include;
  std::vector<std::string> labels;
  std::vector<std::string> deps;
};

// The bundles keep the order of the labels file, which matters because the first matching rule
// gets the file.
struct Labels {
  std::string version;
  std::vector<BundleRule> bundles;
};

// Appends the texts of an optional array member. A missing key is fine and adds nothing; a member
// of another type, or a non-text element, gives false and may leave out partly filled. v must be
// an object, which ReadLabels tests before calling.
bool Strings(const rapidjson::Value& v, const char* key, std::vector<std::string>& out) {
  auto it = v.FindMember(key);
  if (it == v.MemberEnd()) return true;
  if (!it->value.IsArray()) return false;
  for (const auto& s : it->value.GetArray()) {
    if (!s.IsString()) return false;
    // Passing the length keeps a text whole even if it contains an escaped NUL.
    out.emplace_back(s.GetString(), s.GetStringLength());
  }
  return true;
}

std::optional<Labels> ReadLabels(const fs::path& file, std::string* error) {
  auto text = engine::ReadFileText(file, error);
  if (!text) return std::nullopt;
  rapidjson::Document doc;
  // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
  // call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) {
    *error = fmt::format("{}: not a JSON object", file.string());
    return std::nullopt;
  }
  Labels l;
  // A version that is missing or not a text becomes "1", so a bare number such as 3 is not taken
  // over.
  l.version = doc.HasMember("version") && doc["version"].IsString() ? doc["version"].GetString() : "1";
  if (doc.HasMember("bundles")) {
    if (!doc["bundles"].IsArray()) {
      *error = fmt::format("{}: bundles must be an array", file.string());
      return std::nullopt;
    }
    for (const auto& b : doc["bundles"].GetArray()) {
      BundleRule r;
      // The order of the tests matters: IsObject and HasMember come first because RapidJSON
      // asserts on member access to a non-object or a missing key.
      if (!b.IsObject() || !b.HasMember("name") || !b["name"].IsString() || !Strings(b, "include", r.include) ||
          !Strings(b, "labels", r.labels) || !Strings(b, "deps", r.deps)) {
        *error = fmt::format("{}: each bundle needs a name and arrays of texts for include, labels, deps", file.string());
        return std::nullopt;
      }
      r.name = b["name"].GetString();
      // Checked while the labels are read, so a bad bundle name stops the build before the source
      // tree is walked.
      if (!catalog::IsConfinedName(r.name)) {
        *error = fmt::format("{}: bundle name \"{}\" is not a confined relative path", file.string(), r.name);
        return std::nullopt;
      }
      l.bundles.push_back(std::move(r));
    }
  }
  return l;
}

bool IsOutputDir(const fs::path& dir, const fs::path& out) {
  std::error_code ec;
  // Compares the directories themselves rather than their spelling. The error-code form gives
  // false instead of throwing when out does not exist yet.
  return fs::equivalent(dir, out, ec);
}

bool EndsWith(std::string_view s, std::string_view suffix) { return s.size() >= suffix.size() && s.ends_with(suffix); }

// Content key, type and whether the bytes are scrambled, from the source path.
struct Placement {
  std::string key;
  catalog::AssetType type;
  bool scramble;
};

// The order of the tests decides the result: the double suffixes must come before plain ".json",
// or a prefab would be packed as scrambled text. "ui/Main.prefab.json" becomes
// "Assets/ui/Main.prefab", "cfg/a.json" becomes "Assets/cfg/a.bytes" and "Lua/m.lua" becomes
// "Assets/Lua/m.lua.bytes". An unknown suffix keeps its name and is packed as unscrambled text.
Placement Place(const std::string& rel) {
  using T = catalog::AssetType;
  auto strip = [&](std::string_view suffix) { return rel.substr(0, rel.size() - suffix.size()); };
  if (EndsWith(rel, ".lua")) return {"Assets/" + rel + ".bytes", T::Text, true};
  if (EndsWith(rel, ".prefab.json")) return {"Assets/" + strip(".json"), T::Prefab, false};
  if (EndsWith(rel, ".scene.json")) return {"Assets/" + strip(".json"), T::Scene, false};
  if (EndsWith(rel, ".mat.json")) return {"Assets/" + strip(".json"), T::Material, false};
  if (EndsWith(rel, ".asset.json")) return {"Assets/" + strip(".json"), T::Data, false};
  if (EndsWith(rel, ".json")) return {"Assets/" + strip(".json") + ".bytes", T::Text, true};
  if (EndsWith(rel, ".png") || EndsWith(rel, ".jpg")) return {"Assets/" + rel, T::Texture, false};
  if (EndsWith(rel, ".wav") || EndsWith(rel, ".ogg") || EndsWith(rel, ".mp3")) return {"Assets/" + rel, T::Audio, false};
  if (EndsWith(rel, ".ttf") || EndsWith(rel, ".otf")) return {"Assets/" + rel, T::Font, false};
  return {"Assets/" + rel, T::Text, false};
}

std::optional<catalog::Catalog> ReadBuild(const fs::path& dir, fs::path* contentDir, std::string* error) {
  // Accepts either a pack output or the content directory inside it; without content/catalog.json,
  // dir itself is taken as the content directory.
  fs::path c = fs::exists(dir / "content" / "catalog.json") ? dir / "content" : dir;
  if (contentDir) *contentDir = c;
  auto text = engine::ReadFileText(c / "catalog.json", error);
  if (!text) return std::nullopt;
  return catalog::Catalog::Parse(*text, error);
}

}  // namespace

// Works in stages: read the rules, collect the files, sort them, then place and add each one, and
// write at the end. The counters in stats are added to as assets go in, so pass a fresh object and
// ignore it after a failure.
bool BuildContent(const fs::path& src, const fs::path& out, ContentBuildStats& stats, std::string* error) {
  auto labels = ReadLabels(src / kLabelsFile, error);
  if (!labels) return false;
  // Sorted walk: the catalogue and bundles must not depend on directory order.
  std::vector<fs::path> files;
  std::map<fs::path, fs::path> sources;  // relative name -> file to read (a link's resolved target)
  std::error_code ec;
  // Resolved once so that the link check below compares two physical paths; a link in src's own
  // path would otherwise make inside targets look outside.
  const fs::path root = fs::weakly_canonical(src, ec);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // When OUT lies inside SRC, its files from an earlier build must not be packed as sources.
      if (IsOutputDir(it->path(), out)) it.disable_recursion_pending();
      continue;
    }
    fs::path source = it->path();
    if (it->is_symlink(ec)) {
      // The loose pack's rule: a link counts as the file it names, only inside SRC_DIR.
      auto target = engine::ResolvePhysical(it->path().string(), {}, nullptr);
      // Links that are broken or that name a directory are skipped without an error; only a
      // regular file outside the root stops the build.
      if (!target || !target->exists || !target->isRegularFile) continue;
      if (!engine::IsWithinDirectory(target->path, root)) {
        *error = fmt::format("{} is a symlink to {}, which is outside {}", it->path().string(), target->path.string(),
                             root.string());
        return false;
      }
      source = target->path;
    } else if (!it->is_regular_file(ec)) {
      continue;
    }
    // Uses the link's own path, not its target's, so a linked file gets its key and bundle from
    // where the link stands.
    fs::path rel = it->path().lexically_relative(root);
    files.push_back(rel);
    sources[rel] = source;
  }
  // An iterator error also ends the loop, and without this test a partly read tree would be built
  // as if it were complete.
  if (ec) {
    *error = fmt::format("cannot read {}: {}", src.string(), ec.message());
    return false;
  }
  std::sort(files.begin(), files.end());
  catalog::ContentWriter writer;
  std::map<std::string, std::string> keyOwner;
  for (const auto& rel : files) {
    std::string r = rel.generic_string();
    // Only the labels file at the root is left out; a "sub/labels.json" is packed like any other
    // JSON file.
    if (r == kLabelsFile) continue;
    if (!catalog::IsConfinedName(r)) {
      *error = fmt::format("{}: name cannot become a content key", r);
      return false;
    }
    // Stays null when no rule matches, which selects the default bundle and label below.
    const BundleRule* rule = nullptr;
    for (const auto& b : labels->bundles)
      if (std::any_of(b.include.begin(), b.include.end(), [&](const std::string& p) { return r.starts_with(p); })) {
        rule = &b;
        break;
      }
    Placement place = Place(r);
    // Different sources can map to one key: "a.json" and "a.bytes" both give "Assets/a.bytes".
    // emplace keeps the first owner, so the message can name both files.
    if (auto [it, fresh] = keyOwner.emplace(place.key, r); !fresh) {
      *error = fmt::format("{} and {} would both become {}", it->second, r, place.key);
      return false;
    }
    auto bytes = engine::ReadFileBytes(sources[rel], error);
    if (!bytes) return false;
    // Scrambles the copy in memory before it is handed to the writer; the source file is not
    // changed.
    if (place.scramble) Crypt::CryptBytes(*bytes);
    // Derived from the key alone, so editing a file keeps its guid between builds, while moving or
    // renaming it gives a new one.
    std::string guid = catalog::Sha256Hex("guid:" + place.key).substr(0, 32);
    catalog::AssetEntry entry{place.key, guid, place.type, rule ? rule->name : "default.bundle",
                              rule ? rule->labels : std::vector<std::string>{"Default"}};
    writer.AddAsset(std::move(entry), std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    ++stats.assets;
  }
  for (const auto& b : labels->bundles)
    for (const auto& d : b.deps) writer.AddDependency(b.name, d);
  catalog::Catalog written;
  if (!writer.Write(out / "content", labels->version, error, &written)) return false;
  // Counted from the written catalogue rather than the labels file, whose list need not mention
  // the default bundle.
  stats.bundles = static_cast<int>(written.bundles().size());
  return true;
}

// Compares bundles by name and hash. A changed bundle counts with its full new size, so a new one
// of 100 bytes and a changed one of 50 give 150 bytes in 2 bundles. Removed bundles are listed but
// add nothing. The status is kExitOk whether or not the builds differ; only an unreadable build
// gives kExitUsage.
int DiffContent(const fs::path& oldDir, const fs::path& newDir) {
  std::string error;
  auto oldCat = ReadBuild(oldDir, nullptr, &error);
  if (!oldCat) {
    fmt::print(stderr, "gorse pack --diff: {}: {}\n", oldDir.string(), error);
    return kExitUsage;
  }
  auto newCat = ReadBuild(newDir, nullptr, &error);
  if (!newCat) {
    fmt::print(stderr, "gorse pack --diff: {}: {}\n", newDir.string(), error);
    return kExitUsage;
  }
  int64_t total = 0;
  int count = 0;
  for (const auto& [name, b] : newCat->bundles()) {
    const catalog::BundleInfo* was = oldCat->FindBundle(name);
    if (was && was->sha256 == b.sha256) continue;
    fmt::print("+ {} {} bytes ({})\n", name, b.size, was ? "changed" : "new");
    total += b.size;
    ++count;
  }
  for (const auto& [name, b] : oldCat->bundles())
    if (!newCat->FindBundle(name)) fmt::print("- {} (removed)\n", name);
  fmt::print("version {} -> {}: download {} bytes in {} bundles\n", oldCat->version(), newCat->version(), total, count);
  return kExitOk;
}

}  // namespace gorse::cli
