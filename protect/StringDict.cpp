#include "protect/StringDict.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "boot/FileHelper.h"
#include "boot/PathHelper.h"
#include "platform/engine/Log.h"
#include "protect/DictionaryFile.h"
#include "protect/Utf8.h"

bool StringDict::Init(std::string_view fileName) {
  m_fileName = std::string(fileName);
  formatVersion = DATA_FORMAT_VERSION;
  // A name from a script must not reach (or delete) files outside the writable directory.
  m_nameRefused = !PathHelper::IsPlainFileName(fileName);
  if (m_nameRefused) {
    m_filePath.clear();
    engine::Log::Error(fmt::format("dictionary file name refused: \"{}\" is not a plain file name in the writable "
                                   "directory; the dictionary is kept in memory only",
                                   fileName));
    return false;
  }
  m_filePath = PathHelper::GetWritablePath() + m_fileName;
  DictionaryFile::RemoveStaleTemporaries(m_filePath);
  Deserialize();
  return true;
}

void StringDict::Deserialize() {
  if (m_nameRefused) return;
  std::string bytes, error;
  switch (DictionaryFile::ReadAll(m_filePath, &bytes, &error)) {
    case DictionaryFile::ReadStatus::Missing: return;
    case DictionaryFile::ReadStatus::Failed: ReadException(error); return;
    case DictionaryFile::ReadStatus::Read: break;
  }
  int32_t version = formatVersion;
  bool ok = DictionaryFile::Parse(
      bytes, &version,
      [this](std::string_view key, std::string_view value, std::string* err) { return LoadEntry(key, value, err); },
      &error);
  if (bytes.size() >= 4) formatVersion = version;
  if (!ok) ParseException(error);
}

bool StringDict::Serialize() {
  if (m_nameRefused) {
    engine::Log::Error(fmt::format("dictionary \"{}\" not saved: its file name was refused", m_fileName));
    return false;
  }
  std::string bytes;
  bytes.reserve(4 + EntryCount() * 40);
  DictionaryFile::AppendInt32(bytes, formatVersion);
  AppendEntries(bytes);
  std::string error;
  switch (DictionaryFile::WriteAll(m_filePath, bytes, &error)) {
    case DictionaryFile::WriteStatus::Written: return true;
    // Same words as the load failures, but the old file is kept: it is still whole.
    case DictionaryFile::WriteStatus::OpenFailed:
      engine::Log::Error(fmt::format("read file {} exception: {}", m_filePath, error));
      return false;
    case DictionaryFile::WriteStatus::WriteFailed:
      engine::Log::Error(fmt::format("parse file {} exception: {}", m_filePath, error));
      return false;
  }
  return false;
}

void StringDict::ReadException(std::string_view message) {
  engine::Log::Error(fmt::format("read file {} exception: {}", m_filePath, message));
}

void StringDict::ParseException(std::string_view message) {
  engine::Log::Error(fmt::format("parse file {} exception: {}", m_filePath, message));
  FileHelper::RemoveFile(m_filePath);
}

std::string StringDict::MapToJson(const Map& map) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : map) {
    const std::string k = Utf8::IsValid(key) ? key : Utf8::Sanitize(key);
    const std::string v = Utf8::IsValid(value) ? value : Utf8::Sanitize(value);
    writer.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    writer.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool StringDict::JsonToMap(std::string_view json, Map* out, std::string* error) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) {
    if (error)
      *error = fmt::format("JSON parse error: {} at offset {}", rapidjson::GetParseError_En(doc.GetParseError()),
                           doc.GetErrorOffset());
    return false;
  }
  if (!doc.IsObject()) {
    if (error) *error = "JSON text is not an object";
    return false;
  }
  Map map;
  for (const auto& member : doc.GetObject()) {
    std::string name(member.name.GetString(), member.name.GetStringLength());
    if (!member.value.IsString()) {
      if (error) *error = fmt::format("JSON member \"{}\" is not a string", name);
      return false;
    }
    map.insert_or_assign(std::move(name), std::string(member.value.GetString(), member.value.GetStringLength()));
  }
  *out = std::move(map);
  return true;
}
