// A key-value file of plain UTF-8 texts under the writable directory. Changes stay in memory
// until Serialize (or a Remove that removed something, or Clear). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "protect/StringDict.h"

class SimpleStringDict : public StringDict {
 public:
  static std::unique_ptr<SimpleStringDict> Create(std::string_view fileName);

  std::string ToJson() const { return MapToJson(m_dataDict); }
  // Empties the map, then (unless strJson is empty) takes the JSON object's pairs; not saved.
  // On a JSON error the map stays empty and error says why.
  bool FromJson(std::string_view strJson, std::string* error = nullptr);
  bool HasKey(std::string_view key) const { return m_dataDict.find(key) != m_dataDict.end(); }
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  bool IsEmpty() const { return m_dataDict.empty(); }
  // True when the key was present; only then is the file saved.
  bool Remove(std::string_view key);
  // Empties the map and saves a file that holds the version alone; false when saving failed.
  bool Clear();
  Map& GetDataDict() { return m_dataDict; }
  const Map& GetDataDict() const { return m_dataDict; }

 protected:
  bool LoadEntry(std::string_view key, std::string_view value, std::string* error) override;
  void AppendEntries(std::string& out) const override;
  size_t EntryCount() const override { return m_dataDict.size(); }

 private:
  Map m_dataDict;
};
