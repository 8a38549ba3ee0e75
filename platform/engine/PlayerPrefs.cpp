// File format: {"version":1,"prefs":{"key":{"int":5},"other":{"float":0.5},"s":{"string":"x"}}}
// Keys are kept sorted so the file is stable across saves.
#include "platform/engine/PlayerPrefs.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"
#include "platform/engine/Quarantine.h"

namespace engine {
namespace {

using Value = std::variant<int32_t, float, std::string>;

// Keeps typed preferences in one process-wide map and moves them to and from a JSON file. The
// public functions lock the mutex, and all but Save, Open and Close then go through Opened, which
// loads the default file on first use. Loading runs LoadLocked, then Parse, with SetAside for
// files that cannot be read; saving runs Serialize into an atomic write. Changes touch memory
// alone and raise dirty, so they reach the disk just when Save is called.
struct Store {
  std::mutex mutex;
  bool open = false;
  bool dirty = false;
  std::filesystem::path file;
  std::map<std::string, Value, std::less<>> values;
};

Store& State() {
  // Built on first use, which C++ guarantees happens once even when several threads arrive
  // together; the mutex inside could not protect its own creation.
  static Store store;
  return store;
}

// Parses the whole file or nothing: a half-understood file is treated as corrupt.
bool Parse(std::string_view text, std::map<std::string, Value, std::less<>>& out, std::string* error) {
  // Entries go into out as they are read, so a false return can leave some behind; LoadLocked
  // therefore passes a temporary map. error must not be null.
  rapidjson::Document doc;
  // Normal precision is exact enough: stored floats are 32-bit values, and a double one unit off
  // still rounds back to the same float. RapidJSON 1.1's full-precision path is also unsafe on
  // hostile input (it counts leading zeros of a zero significand, e.g. "0e110").
  if (!ParseJson(text, doc, "JSON", error, {.nanAndInf = true})) return false;
  if (!doc.IsObject() || !doc.HasMember("prefs") || !doc["prefs"].IsObject()) {
    *error = "no \"prefs\" object";
    return false;
  }
  for (auto& m : doc["prefs"].GetObject()) {
    std::string key(m.name.GetString(), m.name.GetStringLength());
    const auto& v = m.value;
    // Exactly one member, so an entry cannot claim two types at once.
    if (!v.IsObject() || v.MemberCount() != 1) {
      *error = fmt::format("entry \"{}\" is not a typed value", key);
      return false;
    }
    const auto& typed = *v.MemberBegin();
    std::string_view type(typed.name.GetString(), typed.name.GetStringLength());
    // IsInt holds just for numbers that fit in 32 bits: an int entry of 3000000000 falls to the
    // last branch and rejects the whole file.
    if (type == "int" && typed.value.IsInt()) {
      out[key] = static_cast<int32_t>(typed.value.GetInt());
    } else if (type == "float" && typed.value.IsNumber()) {
      // Takes whole numbers too, so a float entry written as 1 still loads as 1.0.
      out[key] = static_cast<float>(typed.value.GetDouble());
    } else if (type == "string" && typed.value.IsString()) {
      out[key] = std::string(typed.value.GetString(), typed.value.GetStringLength());
    } else {
      *error = fmt::format("entry \"{}\" has a bad type or value", key);
      return false;
    }
  }
  return true;
}

std::string Serialize(const std::map<std::string, Value, std::less<>>& values) {
  rapidjson::StringBuffer buffer;
  // The flag lets NaN and infinities be written, which the writer otherwise refuses; it pairs with
  // nanAndInf in Parse, so such floats survive a round trip.
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteNanAndInfFlag>
      w(buffer);
  w.StartObject();
  w.Key("version");
  w.Int(1);
  w.Key("prefs");
  w.StartObject();
  for (const auto& [key, value] : values) {
    // The length is passed explicitly, so a key with a zero byte inside is not cut short.
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    w.StartObject();
    if (auto* i = std::get_if<int32_t>(&value)) {
      w.Key("int");
      w.Int(*i);
    } else if (auto* f = std::get_if<float>(&value)) {
      w.Key("float");
      w.Double(static_cast<double>(*f));  // a float widened to double prints and parses back exactly
    } else {
      const auto& s = std::get<std::string>(value);
      w.Key("string");
      w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    }
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Moves the file away and logs the outcome. It does not touch the store, which LoadLocked has
// already emptied, so loading ends the same way whether or not the move worked.
void SetAside(const std::filesystem::path& file, std::string_view reason) {
  QuarantineResult q = Quarantine(file);
  if (!q.moved)
    Log::Errorf("PlayerPrefs file {} is unreadable ({}); it could not be moved aside ({}), starting empty",
                file.string(), reason, q.error);
  else
    Log::Errorf("PlayerPrefs file {} is unreadable ({}); moved to {}, starting empty", file.string(), reason,
                q.aside.string());
  for (const auto& gone : q.removed) Log::Infof("PlayerPrefs: removed an older set-aside copy {}", gone.string());
}

void LoadLocked(Store& s, std::filesystem::path file) {
  // The state is settled before the disk is touched, so each early return below leaves an open,
  // empty, unchanged store tied to this path. Unsaved changes from an earlier file are dropped.
  s.file = std::move(file);
  s.values.clear();
  s.open = true;
  s.dirty = false;
  std::error_code ec;
  if (!std::filesystem::exists(s.file, ec)) return;
  std::string error;
  auto text = ReadFileText(s.file, &error);
  if (!text) {
    SetAside(s.file, error);
    return;
  }
  std::map<std::string, Value, std::less<>> parsed;
  if (!Parse(*text, parsed, &error)) {
    SetAside(s.file, error);
    return;
  }
  s.values = std::move(parsed);
}

Store& Opened() {
  // Call with the mutex held. Loads at most once until Close lowers the open flag.
  Store& s = State();
  if (!s.open) LoadLocked(s, Application::PersistentDataPath() / PlayerPrefs::kFileName);
  return s;
}

template <typename T>
std::optional<T> GetTyped(std::string_view key) {
  Store& s = State();
  // std::mutex is not recursive, so nothing running under this lock may call a public PlayerPrefs
  // function.
  std::lock_guard lock(s.mutex);
  Opened();
  auto it = s.values.find(key);
  if (it == s.values.end()) return std::nullopt;
  // get_if yields null when the key holds another type. The value is copied out under the lock, so
  // the caller's result does not depend on later changes to the map.
  if (auto* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

void SetValue(std::string_view key, Value value) {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  Opened();
  // The variant compares type as well as value: int 1 over float 1 is a change, while storing an
  // equal value again leaves dirty alone and spares a write. NaN never equals itself, so storing
  // it again counts as a change.
  auto it = s.values.find(key);
  if (it == s.values.end())
    s.values.emplace(std::string(key), std::move(value));
  else if (it->second != value)
    it->second = std::move(value);
  else
    return;
  s.dirty = true;
}

}  // namespace

void PlayerPrefs::SetInt(std::string_view key, int32_t value) { SetValue(key, value); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { SetValue(key, value); }
// The text is copied because the store outlives the view passed in.
void PlayerPrefs::SetString(std::string_view key, std::string_view value) { SetValue(key, std::string(value)); }

int32_t PlayerPrefs::GetInt(std::string_view key, int32_t fallback) { return GetTyped<int32_t>(key).value_or(fallback); }
float PlayerPrefs::GetFloat(std::string_view key, float fallback) { return GetTyped<float>(key).value_or(fallback); }
std::string PlayerPrefs::GetString(std::string_view key, std::string_view fallback) {
  auto v = GetTyped<std::string>(key);
  return v ? *v : std::string(fallback);
}

bool PlayerPrefs::HasKey(std::string_view key) {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  Opened();
  return s.values.find(key) != s.values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  Opened();
  auto it = s.values.find(key);
  // Removing an absent key changes nothing, so it must not cause a write at the next Save.
  if (it == s.values.end()) return;
  s.values.erase(it);
  s.dirty = true;
}

void PlayerPrefs::DeleteAll() {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  Opened();
  if (s.values.empty()) return;
  s.values.clear();
  s.dirty = true;
}

bool PlayerPrefs::Save() {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  // Nothing opened or nothing changed counts as success, and Save does not load the file just to
  // write it back.
  if (!s.open || !s.dirty) return true;
  std::string error;
  std::error_code ec;
  // ec only keeps this call from throwing; the result of the write below decides whether the save
  // worked.
  if (!s.file.parent_path().empty()) std::filesystem::create_directories(s.file.parent_path(), ec);
  if (!WriteFileAtomic(s.file, Serialize(s.values), &error)) {
    Log::Errorf("PlayerPrefs could not be saved: {}", error);
    return false;
  }
  // Lowered after the write has succeeded, so a failed save is tried again on the next call.
  s.dirty = false;
  return true;
}

void PlayerPrefs::Open(const std::filesystem::path& file) {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  LoadLocked(s, file);
}

void PlayerPrefs::Close() {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  s.values.clear();
  s.open = false;
  s.dirty = false;
  s.file.clear();
}

std::filesystem::path PlayerPrefs::path() {
  Store& s = State();
  std::lock_guard lock(s.mutex);
  // Asking for the path opens the store, so this can load the default file as a side effect.
  Opened();
  return s.file;
}

}  // namespace engine
