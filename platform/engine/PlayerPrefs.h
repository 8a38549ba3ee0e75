// PlayerPrefs: the player's stored preferences, typed int / float / string values by key,
// kept in memory and persisted as one JSON file under the writable directory (written
// atomically by Save, and at quit). A corrupt or truncated file is reported, moved aside and
// replaced by an empty store; it never stops the host. Thread-safe (one mutex); the main
// thread is the usual caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
 public:
  static constexpr std::string_view kFileName = "PlayerPrefs.json";

  static void SetInt(std::string_view key, int32_t value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  // A key stored with another type reads as the fallback.
  static int32_t GetInt(std::string_view key, int32_t fallback = 0);
  static float GetFloat(std::string_view key, float fallback = 0);
  static std::string GetString(std::string_view key, std::string_view fallback = {});
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the file if anything changed since the last save. False (logged, memory kept) when
  // the write fails.
  static bool Save();

  // Uses this file from now on, loading it (a missing file is an empty store). Without a
  // call, the first use opens kFileName in Application::PersistentDataPath().
  static void Open(const std::filesystem::path& file);
  // Forgets the in-memory store without saving; the next use opens the default file again.
  static void Close();
  static std::filesystem::path path();
};

}  // namespace engine
