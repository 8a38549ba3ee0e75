/*
 * Builds the server table from the built-in defaults or from JSON, and turns a service's entry
 * into the base URLs for a mode. Load reads the setting, fetches the file if the value is a path,
 * and hands the text to Parse, which checks the shape and returns either a whole table or none.
 * FromSettings wraps Load for callers that need a table whatever happens. ConfigsFor works on a
 * finished table and leaves it unchanged.
 */
#include "net/ServerTable.h"

#include <fmt/format.h>
#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "boot/core/Settings.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"

namespace net {

namespace {
constexpr size_t kMaxTableBytes = 1 << 20;
constexpr size_t kMaxEntries = 64;

std::vector<std::string> Mirrors(std::string_view service, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("https://" + std::string(service) + std::to_string(i) + ".mirror.invalid/");
  return out;
}

// Appends as it reads, so a list that fails at its third entry leaves two in `out`. Parse then
// drops the whole table, and no half-read list reaches a caller.
bool Strings(const rapidjson::Value& v, const char* name, std::vector<std::string>& out, std::string* error) {
  // A missing list is not an error: the service simply keeps an empty one.
  if (!v.HasMember(name)) return true;
  const auto& a = v[name];
  if (!a.IsArray() || a.Size() > kMaxEntries) {
    *error = std::string("\"") + name + "\" must be a list of at most 64 texts";
    return false;
  }
  for (const auto& s : a.GetArray()) {
    if (!s.IsString()) {
      *error = std::string("\"") + name + "\" must hold texts only";
      return false;
    }
    out.emplace_back(s.GetString(), s.GetStringLength());
  }
  return true;
}
}  // namespace

ServerTable ServerTable::Default() {
  ServerTable t;
  // The mark stays in the stored URL; ConfigsFor fills it in on each call, so one table serves
  // whichever test server is selected.
  const std::string shared = "http://{server}.test.invalid/";
  t.services = {
      {"logic", "http://logic.game.invalid/", Mirrors("logic", 6), {shared}},
      {"analytics", "http://analytics.game.invalid/", Mirrors("analytics", 6), {shared}},
      {"cdn", "http://cdn.game.invalid/", Mirrors("cdn", 4), {shared}},
      {"sso", "http://sso.game.invalid/", Mirrors("sso", 5), {"http://sso.test.invalid/"}},
      {"track", "http://track.game.invalid/", Mirrors("track", 5), {"http://track.test.invalid/"}},
      {"control", "http://control.game.invalid/", Mirrors("control", 5), {"http://control.test.invalid/"}},
  };
  t.pings = {{"http://logic.game.invalid/ping", "GET"}, {"http://sso.game.invalid/ping", "GET"}};
  return t;
}

std::optional<ServerTable> ServerTable::Parse(std::string_view json, std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  // Checked before parsing, so oversized text costs no parse work or document memory.
  if (json.size() > kMaxTableBytes) {
    *error = "the server table is larger than 1 MiB";
    return std::nullopt;
  }
  rapidjson::Document d;
  // Iterative and depth-capped: a table is outside input and must not exhaust the stack.
  if (!engine::ParseJson(json, d, "the server table", error)) return std::nullopt;
  if (!d.IsObject()) {
    *error = "the server table is not a JSON object";
    return std::nullopt;
  }
  ServerTable t;
  if (!d.HasMember("services") || !d["services"].IsArray() || d["services"].Size() > kMaxEntries) {
    *error = "\"services\" must be a list of at most 64 services";
    return std::nullopt;
  }
  // The "url" is the one required field. A missing "name", or one that is not text, leaves the
  // name empty.
  for (const auto& s : d["services"].GetArray()) {
    if (!s.IsObject() || !s.HasMember("url") || !s["url"].IsString()) {
      *error = "every service needs a \"url\" text";
      return std::nullopt;
    }
    ServerEntry e;
    e.url.assign(s["url"].GetString(), s["url"].GetStringLength());
    if (s.HasMember("name") && s["name"].IsString()) e.name = s["name"].GetString();
    if (!Strings(s, "mirrors", e.mirrors, error) || !Strings(s, "test", e.test, error)) return std::nullopt;
    t.services.push_back(std::move(e));
  }
  if (d.HasMember("pings")) {
    if (!d["pings"].IsArray() || d["pings"].Size() > kMaxEntries) {
      *error = "\"pings\" must be a list of at most 64 targets";
      return std::nullopt;
    }
    for (const auto& p : d["pings"].GetArray()) {
      if (!p.IsObject() || !p.HasMember("url") || !p["url"].IsString()) {
        *error = "every ping needs a \"url\" text";
        return std::nullopt;
      }
      PingTarget target{p["url"].GetString(), "GET"};
      if (p.HasMember("method") && p["method"].IsString()) target.method = p["method"].GetString();
      t.pings.push_back(std::move(target));
    }
  }
  // Anything but text here is ignored, and the default "dev1" from the struct stays.
  if (d.HasMember("testServer") && d["testServer"].IsString()) t.defaultTestServer = d["testServer"].GetString();
  return t;
}

std::optional<ServerTable> ServerTable::Load(std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  const std::string value = Settings::Instance().GetString(kSettingKey, "");
  if (value.empty()) return Default();
  std::string json = value;
  // The first character alone decides: '{' means JSON text, anything else is opened as a path.
  // JSON with a leading space or newline would therefore be looked up as a file name.
  if (value.front() != '{') {
    std::ifstream in(value, std::ios::binary);
    std::ostringstream text;
    // Streaming an empty file inserts no characters, which sets the fail bit, so an empty file is
    // also reported as one that cannot be read.
    if (!in || !(text << in.rdbuf())) {
      *error = fmt::format("{}: cannot read the server table file {}", kSettingKey, value);
      return std::nullopt;
    }
    json = text.str();
  }
  std::string why;
  auto t = Parse(json, &why);
  if (!t) {
    *error = fmt::format("{}: {}", kSettingKey, why);
    return std::nullopt;
  }
  return t;
}

ServerTable ServerTable::FromSettings() {
  std::string error;
  if (auto t = Load(&error)) return std::move(*t);
  engine::Log::Errorf("net: {}; using the built-in server table", error);
  return Default();
}

std::vector<std::string> ServerTable::ConfigsFor(const ServerEntry& e, bool testMode, std::string_view testServer) const {
  if (!testMode) return e.mirrors;
  std::vector<std::string> out;
  // Taken by value because the marks are replaced in place; the table's own URL must keep its mark
  // for the next call.
  for (std::string url : e.test) {
    // The name comes from the preferences or the table: many "{server}" marks times a long name
    // would multiply the table's size, so an expansion past the cap skips the URL instead.
    bool fits = true;
    // The search resumes after the inserted name, so a name that itself contains "{server}" is not
    // expanded again and the loop ends.
    for (size_t at = url.find("{server}"); at != std::string::npos; at = url.find("{server}", at + testServer.size())) {
      if (url.size() - 8 + testServer.size() > kMaxExpandedUrlBytes) {
        fits = false;
        break;
      }
      url.replace(at, 8, testServer);
    }
    if (!fits) {
      engine::Log::Warningf("net: a test URL of {} is longer than {} bytes with the test server's name; skipped",
                            e.name, kMaxExpandedUrlBytes);
      continue;
    }
    out.push_back(std::move(url));
  }
  return out;
}

}  // namespace net
