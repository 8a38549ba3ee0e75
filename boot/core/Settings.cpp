/*
 * Keeps one process-wide table of setting overrides as text and converts an entry only when it is
 * asked for. Both loaders go through LoadText, which builds a complete new table aside and swaps
 * it in only after every value has been accepted. The typed getters go through Get, which copies
 * the entry out under the mutex, so conversion runs unlocked. An absent entry yields the caller's
 * fallback, as does text that GetBool or GetInt does not recognise.
 */
#include "boot/core/Settings.h"

#include <cstdlib>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/Files.h"
#include "platform/engine/JsonParse.h"

Settings& Settings::Instance() {
  static Settings settings;
  return settings;
}

bool Settings::LoadFile(const std::filesystem::path& path, std::string* error) {
  std::string readError;
  auto text = engine::ReadFileText(path, &readError);
  if (!text) {
    if (error) *error = fmt::format("settings file: {}", readError);
    return false;
  }
  return LoadText(*text, fmt::format("settings file {}", path.string()), error);
}

bool Settings::LoadJson(std::string_view json, std::string* error) { return LoadText(json, "settings JSON", error); }

bool Settings::LoadText(std::string_view json, std::string_view what, std::string* error) {
  rapidjson::Document doc;
  if (!engine::ParseJson(json, doc, what, error)) return false;
  if (!doc.IsObject()) {
    if (error) *error = fmt::format("{}: expected a JSON object of names to values", what);
    return false;
  }
  std::map<std::string, std::string, std::less<>> values;
  for (const auto& member : doc.GetObject()) {
    std::string name(member.name.GetString(), member.name.GetStringLength());
    const auto& v = member.value;
    if (v.IsString()) {
      // Assigning by name means that the last of several duplicate names wins.
      values[name] = std::string(v.GetString(), v.GetStringLength());
    } else if (v.IsBool()) {
      values[name] = v.GetBool() ? "true" : "false";
    } else if (v.IsInt64()) {
      // Must come before the general number case, so that large integers keep all their digits.
      // 18446744073709551615 does not fit and is stored as a double in exponent form, which GetInt
      // then refuses.
      values[name] = std::to_string(v.GetInt64());
    } else if (v.IsNumber()) {
      values[name] = fmt::format("{}", v.GetDouble());
    } else {
      // Null, arrays and nested objects end the whole load, not just this entry.
      if (error) *error = fmt::format("{}: setting \"{}\" must be a string, number or bool", what, name);
      return false;
    }
  }
  std::lock_guard lock(m_mutex);
  m_values = std::move(values);
  return true;
}

std::optional<std::string> Settings::Get(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string Settings::GetString(std::string_view name, std::string_view fallback) const {
  auto value = Get(name);
  return value ? *value : std::string(fallback);
}

bool Settings::GetBool(std::string_view name, bool fallback) const {
  auto value = Get(name);
  if (!value) return fallback;
  // The match is exact and case-sensitive: "True" or "yes" gives the fallback.
  if (*value == "true" || *value == "1") return true;
  if (*value == "false" || *value == "0") return false;
  return fallback;
}

long long Settings::GetInt(std::string_view name, long long fallback) const {
  auto value = Get(name);
  if (!value) return fallback;
  char* end = nullptr;
  long long parsed = std::strtoll(value->c_str(), &end, 10);
  // The whole text must be consumed, so "12ab" gives the fallback. The emptiness test is needed
  // because on "" the end pointer also stands at the NUL. Out-of-range numbers come back clamped
  // by strtoll.
  return (end && *end == '\0' && !value->empty()) ? parsed : fallback;
}

std::string Settings::GetSecret(std::string_view name, std::string_view fallback) const {
  std::string env = fmt::format("GORSE_{}", name);
  // A variable that is set but empty counts as unset, and the file's value is used.
  if (const char* value = std::getenv(env.c_str()); value && *value) return value;
  return GetString(name, fallback);
}

void Settings::Set(std::string_view name, std::string value) {
  std::lock_guard lock(m_mutex);
  m_values.insert_or_assign(std::string(name), std::move(value));
}

void Settings::Clear() {
  std::lock_guard lock(m_mutex);
  m_values.clear();
}
