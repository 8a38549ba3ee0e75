// Run-time overrides of build settings: a flat JSON object loaded from the settings file
// (`gorse run --settings FILE`), plus GORSE_<NAME> environment variables for secrets.
// Each owner keeps its compiled default and asks here for an override; values are read-only
// after start-up. Secret values (keys, passwords) must never be logged by anyone.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class Settings {
 public:
  static Settings& Instance();

  // Replaces the current values with the file's. A missing file, malformed JSON or a value
  // that is not a string, number or bool is an error (with path and reason); values stay as before.
  bool LoadFile(const std::filesystem::path& path, std::string* error);
  bool LoadJson(std::string_view json, std::string* error);

  // The override for name, if any; numbers and bools come back in their JSON text form.
  std::optional<std::string> Get(std::string_view name) const;
  std::string GetString(std::string_view name, std::string_view fallback) const;
  bool GetBool(std::string_view name, bool fallback) const;
  long long GetInt(std::string_view name, long long fallback) const;

  // Like GetString, but the environment variable GORSE_<name> wins over the file, so that a
  // secret need not be written into a file.
  std::string GetSecret(std::string_view name, std::string_view fallback) const;

  void Set(std::string_view name, std::string value);
  void Clear();

 private:
  bool LoadText(std::string_view json, std::string_view what, std::string* error);

  mutable std::mutex m_mutex;
  std::map<std::string, std::string, std::less<>> m_values;
};
