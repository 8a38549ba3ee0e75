/*
 * Loads and saves a string dictionary for its subclasses, which supply the entries. Init settles
 * the path and must run first; it then calls Deserialize, which hands parsed entries to LoadEntry,
 * while Serialize writes the version followed by whatever AppendEntries adds. A refused name sets
 * a flag that keeps both away from the disk. The JSON helpers work on a map alone and touch no
 * file.
 */
#include "protect/StringDict.h"

#include <algorithm>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "boot/core/FileHelper.h"
#include "boot/core/PathHelper.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"
#include "protect/DictionaryFile.h"
#include "protect/Utf8.h"

bool StringDict::Init(std::string_view fileName) {
  m_fileName = std::string(fileName);
  // Back to the current version, so that one read from an earlier file does not carry over to this
  // one.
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
  // The outcome of the load does not reach the caller: Init returns true even when the file is
  // missing, unreadable or corrupt.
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
  // The version takes four bytes; a shorter file holds no whole one, and the current value stays.
  if (bytes.size() >= 4) formatVersion = version;
  if (!ok) ParseException(error);
}

bool StringDict::Serialize() {
  if (m_nameRefused) {
    engine::Log::Error(fmt::format("dictionary \"{}\" not saved: its file name was refused", m_fileName));
    return false;
  }
  std::string bytes;
  // Only a capacity guess: longer entries just make the string grow.
  bytes.reserve(4 + EntryCount() * 40);
  DictionaryFile::AppendInt32(bytes, formatVersion);
  AppendEntries(bytes);
  std::string error;
  switch (DictionaryFile::WriteAll(m_filePath, bytes, &error)) {
    case DictionaryFile::WriteStatus::Written: return true;
    // Not the load failures' words: nothing was read or parsed, and the old file is kept whole.
    case DictionaryFile::WriteStatus::OpenFailed:
    case DictionaryFile::WriteStatus::WriteFailed:
      engine::Log::Error(fmt::format("save file {} exception: {}", m_filePath, error));
      return false;
  }
  return false;
}

void StringDict::ReadException(std::string_view message) {
  engine::Log::Error(fmt::format("read file {} exception: {}", m_filePath, message));
}

void StringDict::ParseException(std::string_view message) {
  engine::Log::Error(fmt::format("parse file {} exception: {}", m_filePath, message));
  // Left in place, the same bytes would fail again at each later load.
  FileHelper::RemoveFile(m_filePath);
}

void StringDict::AppendJsonString(std::string& out, std::string_view text) {
  const std::string valid = Utf8::IsValid(text) ? std::string(text) : Utf8::Sanitize(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (char ch : valid) {
    // Unsigned, because with a signed char the bytes of non-ASCII characters would be negative and
    // fall below 0x20 in the check further down.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The pointers lead into the caller's map, so they hold only while it lives and their entries are
// not erased.
std::vector<const StringDict::Map::value_type*> StringDict::SortedPairs(const Map& map) {
  std::vector<const Map::value_type*> pairs;
  pairs.reserve(map.size());
  for (const auto& pair : map) pairs.push_back(&pair);
  std::sort(pairs.begin(), pairs.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return pairs;
}

std::string StringDict::MapToJson(const Map& map) {
  std::string out = "{";
  for (const auto* pair : SortedPairs(map)) {
    // A size of one means that only the brace is there, so the first pair gets no comma.
    if (out.size() > 1) out.push_back(',');
    AppendJsonString(out, pair->first);
    out.push_back(':');
    AppendJsonString(out, pair->second);
  }
  out.push_back('}');
  return out;
}

bool StringDict::JsonToMap(std::string_view json, Map* out, std::string* error) {
  rapidjson::Document doc;
  if (!engine::ParseJson(json, doc, "JSON parse error", error)) return false;
  if (!doc.IsObject()) {
    if (error) *error = "JSON text is not an object";
    return false;
  }
  // Filled aside and moved out at the end, so a member that is not a string leaves *out untouched.
  Map map;
  for (const auto& member : doc.GetObject()) {
    std::string name(member.name.GetString(), member.name.GetStringLength());
    if (!member.value.IsString()) {
      if (error) *error = fmt::format("JSON member \"{}\" is not a string", name);
      return false;
    }
    // The explicit lengths keep a NUL character inside a text from cutting it short.
    map.insert_or_assign(std::move(name), std::string(member.value.GetString(), member.value.GetStringLength()));
  }
  *out = std::move(map);
  return true;
}
