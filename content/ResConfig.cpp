// Data configuration lists: lookup and their JSON form.
#include "content/ResConfig.h"

#include <stdexcept>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/Log.h"

std::shared_ptr<ResConfig> ResConfigList::GetConfig(std::string_view name) const {
  // Both names are tested on one entry before the next is looked at, so order beats kind of match:
  // if the first entry has shortName "x" and the second has fileKey "x", asking for "x" gives the
  // first.
  for (const auto& entry : resConfigList) {
    if (!entry) continue;
    if (entry->fileKey == name || entry->shortName == name) return entry;
  }
  engine::Log::Warning("no config for: " + std::string(name));
  return nullptr;
}

std::optional<ResConfigList> ResConfigList::Parse(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  // The iterative parser keeps its state off the call stack, so deeply nested input can't exhaust
  // it.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (doc.HasParseError() || !doc.IsObject()) return fail("data configuration list is not a JSON object");
  ResConfigList list;
  auto items = doc.FindMember("resConfigList");
  // A missing member means an empty list, not an error.
  if (items == doc.MemberEnd()) return list;
  if (!items->value.IsArray()) return fail("resConfigList must be an array");
  for (const auto& item : items->value.GetArray()) {
    if (item.IsNull()) {
      // The null keeps its place, so later entries hold the same index as in the JSON.
      list.resConfigList.push_back(nullptr);
      continue;
    }
    if (!item.IsObject()) return fail("a resConfigList entry is neither an object nor null");
    auto c = std::make_shared<ResConfig>();
    // An absent key succeeds and leaves the field empty; a value of another type, null included,
    // fails the whole list.
    auto text = [&](const char* key, std::string& out) {
      auto it = item.FindMember(key);
      if (it == item.MemberEnd()) return true;
      if (!it->value.IsString()) return false;
      out.assign(it->value.GetString(), it->value.GetStringLength());
      return true;
    };
    if (!text("shortName", c->shortName) || !text("fileKey", c->fileKey) || !text("assetReference", c->assetReference.guid))
      return fail("resConfigList entry fields must be texts");
    list.resConfigList.push_back(std::move(c));
  }
  return list;
}

std::shared_ptr<ResConfigList> AssetFrom<ResConfigList>::Make(const catalog::AssetPtr& asset) {
  std::string error;
  auto list = ResConfigList::Parse(asset->text(), &error);
  // The asset's key goes in front of the parse error to show which list was bad.
  if (!list) throw std::runtime_error(fmt::format("{}: {}", asset->key, error));
  return std::make_shared<ResConfigList>(std::move(*list));
}
