// Element tables: lookups and their JSON form.
#include "view/ElementConfigs.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"

namespace view {
namespace {

// Display tables are small; a document claiming more entries is not one of ours.
constexpr size_t kMaxEntries = 100000;

// A missing key counts as success and leaves out as it was, so the field keeps its default. Only a
// value of another type fails. The explicit length keeps text after an embedded zero character.
bool Text(const rapidjson::Value& item, const char* key, std::string& out) {
  auto it = item.FindMember(key);
  if (it == item.MemberEnd()) return true;
  if (!it->value.IsString()) return false;
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// Writes out only on success. The 1e30 limit lies well inside float's range (about 3.4e38), so the
// narrowing cannot overflow to infinity.
bool Number(const rapidjson::Value& v, float& out) {
  if (!v.IsNumber()) return false;
  double d = v.GetDouble();
  if (!std::isfinite(d) || std::fabs(d) > 1e30) return false;
  out = static_cast<float>(d);
  return true;
}

// The entries array of a table, or null with *error set.
const rapidjson::Value* Entries(const rapidjson::Document& doc, std::string* error) {
  // The error pointer is written without a check, so callers must pass a real string. The result
  // points into doc and lives no longer than it does.
  if (!doc.IsObject()) {
    *error = "not a JSON object";
    return nullptr;
  }
  auto items = doc.FindMember("Configs");
  static const rapidjson::Value kNone;  // null: a table without entries
  // A missing Configs key yields a JSON null value, not a null pointer, so callers can tell an
  // empty table from a failure. An explicit "Configs": null is refused by the next check.
  if (items == doc.MemberEnd()) return &kNone;
  if (!items->value.IsArray()) {
    *error = "Configs must be an array";
    return nullptr;
  }
  // Tested before the callers reserve memory for the entries; exactly 100000 still passes.
  if (items->value.Size() > kMaxEntries) {
    *error = fmt::format("Configs has {} entries, more than {}", items->value.Size(), kMaxEntries);
    return nullptr;
  }
  return &items->value;
}

}  // namespace

// A linear, case-sensitive search in which the first of several equal names wins. The pointer
// refers into Configs, so adding or removing entries can invalidate it.
const ElementUIConfig* ElementUIConfigList::Find(std::string_view elementName) const {
  for (const ElementUIConfig& c : Configs)
    if (c.name == elementName) return &c;
  return nullptr;
}

const ElementUIConfig* ElementUIConfigList::GetConfigByName(std::string_view elementName) const {
  if (const ElementUIConfig* c = Find(elementName)) return c;
  engine::Log::Warningf("piece config in ui not find:{}", elementName);
  return nullptr;
}

std::optional<ElementUIConfigList> ElementUIConfigList::Parse(std::string_view json, std::string* error) {
  std::string why;
  // Puts the table's name before the message and returns the empty optional, so each check can
  // fail in one statement. The caller may pass a null error.
  auto fail = [&](std::string text) {
    if (error) *error = "element display table: " + text;
    return std::nullopt;
  };
  rapidjson::Document doc;
  if (!engine::ParseJson(json, doc, "element display table", &why)) {
    // Passed on without fail's prefix, as the parser was already given the table's name.
    if (error) *error = why;
    return std::nullopt;
  }
  const rapidjson::Value* items = Entries(doc, &why);
  if (!items) return fail(why);
  ElementUIConfigList list;
  // This is the null value from Entries for a document without Configs: a valid, empty table.
  if (!items->IsArray()) return list;
  list.Configs.reserve(items->Size());
  for (const auto& item : items->GetArray()) {
    if (!item.IsObject()) return fail("an entry is not an object");
    ElementUIConfig c;
    // The name is read first so that the messages below can say which entry is wrong.
    if (!Text(item, "name", c.name)) return fail("name must be a text");
    if (auto s = item.FindMember("scale"); s != item.MemberEnd() && !Number(s->value, c.scale))
      return fail(fmt::format("the scale of \"{}\" must be a finite number", c.name));
    if (auto o = item.FindMember("offset"); o != item.MemberEnd()) {
      const auto& v = o->value;
      // The order matters: the type and size are tested before v[0] and v[1] are read. [0, 4]
      // gives x = 0 and y = 4, while [0] or [0, "4"] rejects the whole table.
      bool ok = v.IsArray() && v.Size() == 2 && Number(v[0], c.offset.x) && Number(v[1], c.offset.y);
      if (!ok) return fail(fmt::format("the offset of \"{}\" must be two finite numbers", c.name));
    }
    list.Configs.push_back(std::move(c));
  }
  return list;
}

// Returns a copy, so the result does not depend on the table's lifetime. A matching entry that had
// no resourceName gives an empty string, not the element name.
std::string ElementNameMapConfigList::GetResourceName(std::string_view elementName) const {
  for (const ElementNameMapConfig& c : Configs)
    if (c.elementName == elementName) return c.resourceName;
  return std::string(elementName);
}

std::optional<ElementNameMapConfigList> ElementNameMapConfigList::Parse(std::string_view json, std::string* error) {
  std::string why;
  auto fail = [&](std::string text) {
    if (error) *error = "element name map: " + text;
    return std::nullopt;
  };
  rapidjson::Document doc;
  if (!engine::ParseJson(json, doc, "element name map", &why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  const rapidjson::Value* items = Entries(doc, &why);
  if (!items) return fail(why);
  ElementNameMapConfigList list;
  if (!items->IsArray()) return list;
  list.Configs.reserve(items->Size());
  for (const auto& item : items->GetArray()) {
    if (!item.IsObject()) return fail("an entry is not an object");
    ElementNameMapConfig c;
    // Either key may be missing and then stays empty; only a value that is not a string rejects
    // the table.
    if (!Text(item, "elementName", c.elementName) || !Text(item, "resourceName", c.resourceName))
      return fail("elementName and resourceName must be texts");
    list.Configs.push_back(std::move(c));
  }
  return list;
}

}  // namespace view

// Turns a parse failure into an exception that starts with the asset's key, since Make has no
// error parameter. The list is moved, not copied, into the shared object.
std::shared_ptr<view::ElementUIConfigList> AssetFrom<view::ElementUIConfigList>::Make(const catalog::AssetPtr& asset) {
  std::string error;
  auto list = view::ElementUIConfigList::Parse(asset->text(), &error);
  if (!list) throw std::runtime_error(fmt::format("{}: {}", asset->key, error));
  return std::make_shared<view::ElementUIConfigList>(std::move(*list));
}

std::shared_ptr<view::ElementNameMapConfigList> AssetFrom<view::ElementNameMapConfigList>::Make(
    const catalog::AssetPtr& asset) {
  std::string error;
  auto list = view::ElementNameMapConfigList::Parse(asset->text(), &error);
  if (!list) throw std::runtime_error(fmt::format("{}: {}", asset->key, error));
  return std::make_shared<view::ElementNameMapConfigList>(std::move(*list));
}
