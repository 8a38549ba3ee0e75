// Catalogue parsing, validation, canonical writing and merging.
#include "platform/catalog/Catalog.h"

#include <algorithm>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/catalog/SafePath.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/JsonParse.h"

namespace catalog {

namespace {

// Turns catalogue JSON into a checked in-memory catalogue, writes it back in one fixed form, and
// answers lookups and dependency questions on it. Parse reads the bundles first and then the
// assets, because an asset may only name a bundle already known, and the first bad entry ends the
// parse with a reason. Bundles and assets sit in ordered maps, which gives Serialize and the label
// search their sorted order. A third map leads from guid to key; it is derived from the assets, so
// code that changes them must bring it up to date as well.
constexpr std::pair<AssetType, std::string_view> kTypeNames[] = {
    {AssetType::Text, "text"},       {AssetType::Data, "data"},       {AssetType::Prefab, "prefab"},
    {AssetType::Scene, "scene"},     {AssetType::Sprite, "sprite"},   {AssetType::Texture, "texture"},
    {AssetType::Audio, "audio"},     {AssetType::Font, "font"},       {AssetType::Material, "material"},
};

using Value = rapidjson::Value;

// Returns false so that the entry parsers can report and leave in one statement. It writes through
// error unchecked, so callers must pass a real string.
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// On a bad item, out keeps the items read before it; callers drop the whole entry then.
bool ReadStringArray(const Value& v, std::vector<std::string>& out) {
  if (!v.IsArray()) return false;
  for (const auto& item : v.GetArray()) {
    if (!item.IsString()) return false;
    out.emplace_back(item.GetString(), item.GetStringLength());
  }
  return true;
}

// The name is read first so that later messages can quote it; until then only the position in the
// array identifies the entry. Whether the deps exist is left to Parse, which knows the other
// bundles.
bool ParseBundle(const Value& v, size_t index, BundleInfo& b, std::string* error) {
  if (!v.IsObject()) return Fail(error, fmt::format("bundle #{} is not an object", index));
  auto name = v.FindMember("name");
  if (name == v.MemberEnd() || !name->value.IsString())
    return Fail(error, fmt::format("bundle #{} has no name", index));
  b.name.assign(name->value.GetString(), name->value.GetStringLength());
  if (!IsConfinedName(b.name)) return Fail(error, fmt::format("bundle name \"{}\" is not a confined relative path", b.name));
  auto size = v.FindMember("size");
  // IsInt64 refuses fractions, 10.0 included, and numbers beyond the int64 range. A negative size
  // would lower the download totals that are summed from this field.
  if (size == v.MemberEnd() || !size->value.IsInt64() || size->value.GetInt64() < 0)
    return Fail(error, fmt::format("bundle \"{}\": size must be a non-negative integer", b.name));
  b.size = size->value.GetInt64();
  auto sha = v.FindMember("sha256");
  if (sha == v.MemberEnd() || !sha->value.IsString() ||
      !IsSha256Hex(std::string_view(sha->value.GetString(), sha->value.GetStringLength())))
    return Fail(error, fmt::format("bundle \"{}\": sha256 must be 64 lower-case hex digits", b.name));
  b.sha256 = sha->value.GetString();
  // Missing deps are fine and leave the list empty; only a present value of the wrong shape is an
  // error.
  if (auto deps = v.FindMember("deps"); deps != v.MemberEnd() && !ReadStringArray(deps->value, b.deps))
    return Fail(error, fmt::format("bundle \"{}\": deps must be an array of names", b.name));
  return true;
}

bool ParseAsset(const Value& v, size_t index, AssetEntry& a, std::string* error) {
  if (!v.IsObject()) return Fail(error, fmt::format("asset #{} is not an object", index));
  auto key = v.FindMember("key");
  if (key == v.MemberEnd() || !key->value.IsString()) return Fail(error, fmt::format("asset #{} has no key", index));
  a.key.assign(key->value.GetString(), key->value.GetStringLength());
  if (!a.key.starts_with("Assets/") || !IsConfinedName(a.key))
    return Fail(error, fmt::format("asset key \"{}\" must be a confined path under Assets/", a.key));
  auto guid = v.FindMember("guid");
  if (guid == v.MemberEnd() || !guid->value.IsString() ||
      !IsGuid(std::string_view(guid->value.GetString(), guid->value.GetStringLength())))
    return Fail(error, fmt::format("asset \"{}\": guid must be 32 lower-case hex digits", a.key));
  // IsGuid has just accepted exactly 32 hex characters by length, so no embedded NUL can cut this
  // copy short.
  a.guid = guid->value.GetString();
  auto type = v.FindMember("type");
  // Stays empty when the type is missing, is not a string or is not in the table, so one message
  // covers all three.
  std::optional<AssetType> t;
  if (type != v.MemberEnd() && type->value.IsString()) t = ParseAssetType(type->value.GetString());
  if (!t) return Fail(error, fmt::format("asset \"{}\": unknown type", a.key));
  a.type = *t;
  auto bundle = v.FindMember("bundle");
  if (bundle == v.MemberEnd() || !bundle->value.IsString())
    return Fail(error, fmt::format("asset \"{}\" names no bundle", a.key));
  a.bundle = bundle->value.GetString();
  if (auto labels = v.FindMember("labels"); labels != v.MemberEnd() && !ReadStringArray(labels->value, a.labels))
    return Fail(error, fmt::format("asset \"{}\": labels must be an array of texts", a.key));
  return true;
}

// Takes the list by value because it sorts and thins its own copy. Sorting must come first, as
// unique drops only neighbouring repeats: b, a, b becomes a, b, b and then a, b.
void WriteStrings(rapidjson::Writer<rapidjson::StringBuffer>& w, std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  w.StartArray();
  for (const auto& s : items) w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  w.EndArray();
}

}  // namespace

std::string_view AssetTypeName(AssetType type) {
  for (auto [t, n] : kTypeNames)
    if (t == type) return n;
  // A value outside the table is written as "data", while ParseAssetType has no such fallback and
  // refuses unknown names.
  return "data";
}

std::optional<AssetType> ParseAssetType(std::string_view name) {
  for (auto [t, n] : kTypeNames)
    if (n == name) return t;
  return std::nullopt;
}

bool IsGuid(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<Catalog> Catalog::Parse(std::string_view json, std::string* error) {
  std::string scratch;
  // Gives Fail and the entry parsers a place to write when the caller wants no reason.
  if (!error) error = &scratch;
  // Checked before any parsing, so an oversized text costs no document memory. The limit is
  // 67108864 bytes, and exactly that many still pass.
  if (json.size() > kMaxBytes) {
    Fail(error, fmt::format("catalogue is {} bytes, more than the {} allowed", json.size(), kMaxBytes));
    return std::nullopt;
  }
  rapidjson::Document doc;
  // The host's one parse: iterative and nesting-capped, so hostile input cannot exhaust the stack.
  if (!engine::ParseJson(json, doc, "catalogue is not JSON", error)) return std::nullopt;
  if (!doc.IsObject()) {
    Fail(error, "catalogue is not a JSON object");
    return std::nullopt;
  }
  auto format = doc.FindMember("format");
  if (format == doc.MemberEnd() || !format->value.IsInt() || format->value.GetInt() != kFormat) {
    Fail(error, fmt::format("catalogue format must be {}", kFormat));
    return std::nullopt;
  }
  Catalog c;
  auto version = doc.FindMember("version");
  // An empty version is refused here because MergeFrom reads an empty one as "keep ours".
  if (version == doc.MemberEnd() || !version->value.IsString() || version->value.GetStringLength() == 0) {
    Fail(error, "catalogue has no version text");
    return std::nullopt;
  }
  c.m_version = version->value.GetString();
  auto bundles = doc.FindMember("bundles");
  auto assets = doc.FindMember("assets");
  if (bundles == doc.MemberEnd() || !bundles->value.IsArray()) {
    Fail(error, "catalogue has no bundles array");
    return std::nullopt;
  }
  if (assets == doc.MemberEnd() || !assets->value.IsArray()) {
    Fail(error, "catalogue has no assets array");
    return std::nullopt;
  }
  size_t i = 0;
  for (const auto& v : bundles->value.GetArray()) {
    BundleInfo b;
    if (!ParseBundle(v, i++, b, error)) return std::nullopt;
    if (c.m_bundles.contains(b.name)) {
      Fail(error, fmt::format("bundle \"{}\" is listed twice", b.name));
      return std::nullopt;
    }
    c.m_bundles.emplace(b.name, std::move(b));
  }
  // Runs after all bundles are in, so a bundle may depend on one listed later. Cycles are accepted
  // here; DependencyClosure copes with them.
  for (const auto& [name, b] : c.m_bundles)
    for (const auto& d : b.deps)
      if (!c.m_bundles.contains(d)) {
        Fail(error, fmt::format("bundle \"{}\" depends on unknown bundle \"{}\"", name, d));
        return std::nullopt;
      }
  i = 0;
  for (const auto& v : assets->value.GetArray()) {
    AssetEntry a;
    if (!ParseAsset(v, i++, a, error)) return std::nullopt;
    if (!c.m_bundles.contains(a.bundle)) {
      Fail(error, fmt::format("asset \"{}\" is in unknown bundle \"{}\"", a.key, a.bundle));
      return std::nullopt;
    }
    if (c.m_assets.contains(a.key)) {
      Fail(error, fmt::format("asset key \"{}\" is listed twice", a.key));
      return std::nullopt;
    }
    if (c.m_byGuid.contains(a.guid)) {
      Fail(error, fmt::format("guid {} is used by \"{}\" and \"{}\"", a.guid, c.m_byGuid[a.guid], a.key));
      return std::nullopt;
    }
    // The guid row is written while a still holds its texts; the next line moves them away.
    c.m_byGuid.emplace(a.guid, a.key);
    c.m_assets.emplace(a.key, std::move(a));
  }
  return c;
}

// Labels and deps come out without repeats, and the builtin flag is not written, so it does not
// survive a round trip.
std::string Catalog::Serialize() const {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  auto str = [&](std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("format");
  w.Int(kFormat);
  w.Key("version");
  str(m_version);
  w.Key("bundles");
  w.StartArray();
  for (const auto& [name, b] : m_bundles) {
    w.StartObject();
    w.Key("name");
    str(name);
    w.Key("size");
    w.Int64(b.size);
    w.Key("sha256");
    str(b.sha256);
    w.Key("deps");
    WriteStrings(w, b.deps);
    w.EndObject();
  }
  w.EndArray();
  w.Key("assets");
  w.StartArray();
  for (const auto& [key, a] : m_assets) {
    w.StartObject();
    w.Key("key");
    str(key);
    w.Key("guid");
    str(a.guid);
    w.Key("type");
    str(AssetTypeName(a.type));
    w.Key("bundle");
    str(a.bundle);
    w.Key("labels");
    WriteStrings(w, a.labels);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize()) + "\n";
}

void Catalog::AddBundle(BundleInfo bundle) {
  std::string name = bundle.name;
  m_bundles[name] = std::move(bundle);
}

// The whole guid index is rebuilt because a replaced entry may have had another guid, whose old
// row would otherwise remain.
void Catalog::AddAsset(AssetEntry asset) {
  std::string key = asset.key;
  m_assets[key] = std::move(asset);
  Reindex();
}

// With bundles A and B here and B and C in over, the result is A, the new B, and C. Nothing is
// removed, so dropping entries means starting again from a fresh base, as UpdateCatalogs does.
void Catalog::MergeFrom(const Catalog& over) {
  for (const auto& [name, b] : over.m_bundles) m_bundles[name] = b;
  for (const auto& [key, a] : over.m_assets) m_assets[key] = a;
  if (!over.m_version.empty()) m_version = over.m_version;
  Reindex();
}

// If two keys carry the same guid after a merge, the later one in key order wins.
void Catalog::Reindex() {
  m_byGuid.clear();
  for (const auto& [key, a] : m_assets) m_byGuid[a.guid] = key;
}

// The pointer leads into the map, so it must not outlive the catalogue, and replacing that key
// changes the entry behind it.
const AssetEntry* Catalog::FindByKey(std::string_view key) const {
  auto it = m_assets.find(key);
  return it == m_assets.end() ? nullptr : &it->second;
}

// The index holds keys rather than pointers, so it stays valid when a catalogue is copied or
// moved.
const AssetEntry* Catalog::FindByGuid(std::string_view guid) const {
  auto it = m_byGuid.find(guid);
  return it == m_byGuid.end() ? nullptr : FindByKey(it->second);
}

const BundleInfo* Catalog::FindBundle(std::string_view name) const {
  auto it = m_bundles.find(name);
  return it == m_bundles.end() ? nullptr : &it->second;
}

std::vector<std::string> Catalog::KeysWithAnyLabel(std::span<const std::string> labels) const {
  std::vector<std::string> out;
  for (const auto& [key, a] : m_assets)
    for (const auto& l : a.labels)
      if (std::find(labels.begin(), labels.end(), l) != labels.end()) {
        out.push_back(key);
        // Stops at the first match, so an asset with several of the labels is listed once.
        break;
      }
  return out;
}

// Works through a to-do list instead of recursing, so long chains use no call stack. The result
// includes the starting bundle, or is empty if that is unknown.
std::set<std::string> Catalog::DependencyClosure(std::string_view bundle) const {
  std::set<std::string> seen;
  std::vector<std::string> todo{std::string(bundle)};
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    const BundleInfo* b = FindBundle(name);
    // A name already in seen is not expanded again, which ends cycles: with A needing B and B
    // needing A, the second A is skipped and the result is A and B.
    if (!b || !seen.insert(name).second) continue;
    for (const auto& d : b->deps) todo.push_back(d);
  }
  return seen;
}

std::set<std::string> Catalog::BundleClosure(std::span<const std::string> keys) const {
  std::set<std::string> out;
  for (const auto& key : keys)
    if (const AssetEntry* a = FindByKey(key)) out.merge(DependencyClosure(a->bundle));
  return out;
}

}  // namespace catalog
