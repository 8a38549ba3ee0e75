/*
 * Keeps a map of texts in memory and lends it to the base class, which does the file work through
 * two hooks: LoadEntry fills the map on a load and AppendEntries writes it out on a save. Texts
 * that enter by Set or LoadEntry pass through AsStored first. Set and FromJson save nothing, so a
 * caller that wants the change on disk must call Serialize.
 */
#include "protect/SimpleStringDict.h"

#include "protect/DictionaryFile.h"
#include "protect/Utf8.h"

namespace {

// What a text reads back as after a save and a load, so memory and file always agree.
std::string AsStored(std::string_view text) { return Utf8::IsValid(text) ? std::string(text) : Utf8::Sanitize(text); }

}  // namespace

// Never null: a refused name still gives a usable dictionary, one without a file.
std::unique_ptr<SimpleStringDict> SimpleStringDict::Create(std::string_view fileName) {
  auto dict = std::make_unique<SimpleStringDict>();
  dict->Init(fileName);
  return dict;
}

bool SimpleStringDict::FromJson(std::string_view strJson, std::string* error) {
  m_dataDict.clear();
  if (strJson.empty()) return true;
  Map parsed;
  if (!JsonToMap(strJson, &parsed, error)) return false;
  m_dataDict = std::move(parsed);
  return true;
}

// A missing key and a stored empty text both give an empty string; HasKey tells them apart.
std::string SimpleStringDict::Get(std::string_view key) const {
  auto it = m_dataDict.find(key);
  return it == m_dataDict.end() ? std::string() : it->second;
}

void SimpleStringDict::Set(std::string_view key, std::string_view value) {
  m_dataDict.insert_or_assign(AsStored(key), AsStored(value));
}

bool SimpleStringDict::Remove(std::string_view key) {
  auto it = m_dataDict.find(key);
  if (it == m_dataDict.end()) return false;
  m_dataDict.erase(it);
  Serialize();
  return true;
}

bool SimpleStringDict::Clear() {
  m_dataDict.clear();
  return Serialize();
}

bool SimpleStringDict::LoadEntry(std::string_view key, std::string_view value, std::string*) {
  m_dataDict.insert_or_assign(AsStored(key), AsStored(value));
  return true;
}

void SimpleStringDict::AppendEntries(std::string& out) const {
  for (const auto& [key, value] : m_dataDict) DictionaryFile::AppendEntry(out, key, value);
}
