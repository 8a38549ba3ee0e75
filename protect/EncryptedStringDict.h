// A key-value file whose keys and values are stored enciphered with the dictionary text cipher
// (EncryptionHandler), with a deciphered copy in memory for lookups. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "protect/StringDict.h"

class EncryptedStringDict : public StringDict {
 public:
  static std::unique_ptr<EncryptedStringDict> Create(std::string_view fileName);

  std::string ToJson() const { return MapToJson(m_decryptedDataDict); }
  // Nothing for an empty text; else the JSON object's pairs replace the contents and the file is
  // saved (a failed save is logged). A JSON error leaves the dictionary unchanged and returns false.
  bool FromJson(std::string_view strJson, std::string* error = nullptr);
  bool HasKey(std::string_view key) const { return m_decryptedDataDict.find(key) != m_decryptedDataDict.end(); }
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  bool IsEmpty() const { return m_dataDict.empty(); }
  bool Remove(std::string_view key);
  bool Clear();

  // Plain pairs, and the cipher pairs as written to the file.
  const Map& DecryptedDataDict() const { return m_decryptedDataDict; }
  const Map& DataDict() const { return m_dataDict; }

 protected:
  bool LoadEntry(std::string_view key, std::string_view value, std::string* error) override;
  void AppendEntries(std::string& out) const override;
  size_t EntryCount() const override { return m_dataDict.size(); }

 private:
  void Put(std::string plainKey, std::string plainValue);

  Map m_dataDict;            // cipher key -> cipher value
  Map m_decryptedDataDict;   // plain key -> plain value; the pair each cipher pair deciphers to
};
