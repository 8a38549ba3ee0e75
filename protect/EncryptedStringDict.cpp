#include "protect/EncryptedStringDict.h"

#include "protect/DictionaryFile.h"
#include "protect/EncryptionHandler.h"
#include "protect/Utf8.h"

namespace {

// The text that the cipher gives back for a text: zero characters dropped, ill-formed UTF-8
// replaced. Enciphering this form keeps every cipher key's plain key unique, so a key with an
// embedded zero or stray byte can never produce a file that fails to load.
std::string Canonical(std::string_view text) {
  if (text.find('\0') == std::string_view::npos && Utf8::IsValid(text)) return std::string(text);
  std::string kept;
  for (char c : text) {
    if (c != '\0') kept.push_back(c);
  }
  return Utf8::Sanitize(kept);
}

}  // namespace

std::unique_ptr<EncryptedStringDict> EncryptedStringDict::Create(std::string_view fileName) {
  auto dict = std::make_unique<EncryptedStringDict>();
  dict->Init(fileName);
  return dict;
}

void EncryptedStringDict::Put(std::string plainKey, std::string plainValue) {
  std::string cipherKey = EncryptionHandler::Encrypt(plainKey);
  m_dataDict.insert_or_assign(std::move(cipherKey), EncryptionHandler::Encrypt(plainValue));
  m_decryptedDataDict.insert_or_assign(std::move(plainKey), std::move(plainValue));
}

bool EncryptedStringDict::FromJson(std::string_view strJson, std::string* error) {
  if (strJson.empty()) return true;
  Map parsed;
  if (!JsonToMap(strJson, &parsed, error)) return false;
  m_dataDict.clear();
  m_decryptedDataDict.clear();
  for (auto& [key, value] : parsed) Put(Canonical(key), Canonical(value));
  Serialize();  // logs its own failure; the new contents stay in memory for the next save
  return true;
}

std::string EncryptedStringDict::Get(std::string_view key) const {
  auto it = m_decryptedDataDict.find(key);
  return it == m_decryptedDataDict.end() ? std::string() : it->second;
}

void EncryptedStringDict::Set(std::string_view key, std::string_view value) { Put(Canonical(key), Canonical(value)); }

bool EncryptedStringDict::Remove(std::string_view key) {
  std::string plainKey = Canonical(key);
  auto it = m_dataDict.find(EncryptionHandler::Encrypt(plainKey));
  if (it == m_dataDict.end()) return false;
  m_dataDict.erase(it);
  m_decryptedDataDict.erase(plainKey);
  Serialize();
  return true;
}

bool EncryptedStringDict::Clear() {
  m_dataDict.clear();
  m_decryptedDataDict.clear();
  return Serialize();
}

bool EncryptedStringDict::LoadEntry(std::string_view key, std::string_view value, std::string* error) {
  std::string plainKey = EncryptionHandler::Decrypt(key);
  std::string plainValue = EncryptionHandler::Decrypt(value);
  auto it = m_dataDict.find(key);
  if (it != m_dataDict.end()) {
    it->second = std::string(value);
    m_decryptedDataDict.insert_or_assign(std::move(plainKey), std::move(plainValue));
    return true;
  }
  // Another cipher key already deciphers to this plain key: the maps could not stay in step.
  if (m_decryptedDataDict.count(plainKey)) {
    if (error) *error = "two entries decipher to the same key";
    return false;
  }
  m_dataDict.emplace(std::string(key), std::string(value));
  m_decryptedDataDict.emplace(std::move(plainKey), std::move(plainValue));
  return true;
}

void EncryptedStringDict::AppendEntries(std::string& out) const {
  for (const auto& [cipherKey, cipherValue] : m_dataDict) {
    if (!cipherKey.empty() && !cipherValue.empty()) DictionaryFile::AppendEntry(out, cipherKey, cipherValue);
  }
}
