// What both persistent string dictionaries share: the file under the writable directory, its
// version, loading with the read/parse failure rules, and crash-safe saving. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class StringDict {
 public:
  static constexpr int32_t DATA_FORMAT_VERSION = 1;
  // Hashed with lookup by string_view. Iteration order has no meaning (as in the file); tools
  // and ToJson present pairs sorted by key.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  static std::vector<const Map::value_type*> SortedPairs(const Map& map);

  virtual ~StringDict() = default;
  StringDict(const StringDict&) = delete;
  StringDict& operator=(const StringDict&) = delete;

  // Sets the fields and loads the file. False only when fileName is refused (not a plain file
  // name: a path separator or ".."); the dictionary then works in memory and never touches a file.
  bool Init(std::string_view fileName);
  // Adds the file's entries to the maps. A missing file leaves them as they are; an unreadable
  // one is logged and kept; a corrupt one is logged and deleted (ParseException).
  void Deserialize();
  // Writes the whole file; the old file stays intact until the new one is complete. False
  // (and a log line) on failure; the maps are unchanged either way.
  bool Serialize();

  // The file could not be read for a reason outside its contents: logs "read file <path>
  // exception: <message>" and keeps the file.
  virtual void ReadException(std::string_view message);
  // The file's contents are not a dictionary: logs "parse file <path> exception: <message>" and
  // deletes the file. The maps keep what they held.
  virtual void ParseException(std::string_view message);

  int32_t formatVersion = DATA_FORMAT_VERSION;
  const std::string& FileName() const { return m_fileName; }
  const std::string& FilePath() const { return m_filePath; }
  bool HasFile() const { return !m_nameRefused; }

  // Appends text as a JSON string literal (ill-formed UTF-8 replaced, control characters escaped).
  static void AppendJsonString(std::string& out, std::string_view text);

 protected:
  StringDict() = default;

  // One entry read from the file (raw bytes); false with error makes it a parse failure.
  virtual bool LoadEntry(std::string_view key, std::string_view value, std::string* error) = 0;
  // The file's entries, appended with DictionaryFile::AppendEntry.
  virtual void AppendEntries(std::string& out) const = 0;
  virtual size_t EntryCount() const = 0;

  // A compact JSON object of string members (strings made well-formed UTF-8 first).
  static std::string MapToJson(const Map& map);
  // Parses a JSON object whose members are all strings; a later duplicate member wins.
  static bool JsonToMap(std::string_view json, Map* out, std::string* error);

  std::string m_fileName;
  std::string m_filePath;

 private:
  bool m_nameRefused = false;
};
