#include "platform/engine/InputScript.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/Input.h"
#include "platform/engine/JsonParse.h"

namespace engine {

bool ParseInputScript(std::string_view text, std::vector<ScriptedInputEvent>& out, std::string* error) {
  static const std::set<std::string, std::less<>> kTypes = {"down",  "move",   "up",    "tap",     "scroll", "leave",
                                                            "pause", "resume", "focus", "unfocus", "quit", "key",
                                                            "text"};
  rapidjson::Document doc;
  if (!ParseJson(text, doc, "invalid JSON", error)) return false;
  if (!doc.IsArray()) {
    *error = "expected a JSON array of events";
    return false;
  }
  size_t index = 0;
  for (auto& e : doc.GetArray()) {
    auto fail = [&](std::string_view why) {
      *error = fmt::format("event #{}: {}", index, why);
      return false;
    };
    if (!e.IsObject()) return fail("not an object");
    if (!e.HasMember("frame") || !e["frame"].IsInt64() || e["frame"].GetInt64() < 1)
      return fail("needs \"frame\", a whole number from 1");
    const auto* type = e.HasMember("type") && e["type"].IsString() ? &e["type"] : nullptr;
    std::string_view typeName = type ? std::string_view(type->GetString(), type->GetStringLength()) : "";
    if (!type || !kTypes.count(typeName))
      return fail("needs \"type\", one of down, move, up, tap, scroll, leave, pause, resume, focus, unfocus, quit, key, text");
    // A coordinate becomes a float: a finite double beyond the float range has no float value.
    auto number = [&](const char* key) -> std::optional<float> {
      if (!e.HasMember(key)) return 0.f;
      if (!e[key].IsNumber()) return std::nullopt;
      const double v = e[key].GetDouble();
      if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return std::nullopt;
      return static_cast<float>(v);
    };
    auto x = number("x"), y = number("y"), dx = number("dx"), dy = number("dy");
    if (!x || !y || !dx || !dy) return fail("x, y, dx and dy must be finite numbers in the float range");
    int pointer = 0;
    if (e.HasMember("pointer")) {
      if (!e["pointer"].IsInt()) return fail("\"pointer\" must be a whole number");
      pointer = e["pointer"].GetInt();
    }
    std::string text;
    if (typeName == "key" || typeName == "text") {
      const char* field = typeName == "key" ? "key" : "text";
      if (!e.HasMember(field) || !e[field].IsString()) return fail(fmt::format("a {} event needs \"{}\", a string", typeName, field));
      text.assign(e[field].GetString(), e[field].GetStringLength());
      if (typeName == "key" && !InputState::IsKeyName(text)) return fail(fmt::format("unknown key name '{}'", text));
      if (text.size() > InputState::kMaxTextBytes) return fail("text longer than 4096 bytes");
    }
    out.push_back({e["frame"].GetInt64(), std::string(typeName), pointer, {*x, *y}, {*dx, *dy}, std::move(text)});
    ++index;
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
  return true;
}

}  // namespace engine
