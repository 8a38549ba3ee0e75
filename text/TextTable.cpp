/*
 * Turns the JSON text of a table into key and text pairs, and holds the string helpers for keys
 * and blanks. Parsing fills the list completely or leaves it empty: every early return goes
 * through one local function that clears the output and hands over the reason. Names and texts are
 * checked as UTF-8 before they are copied out of the JSON document, which lives only for the call.
 */
#include "text/TextTable.h"

#include <rapidjson/document.h>

#include <fmt/format.h>

#include "platform/engine/Font.h"
#include "platform/engine/JsonParse.h"

namespace text {

namespace {

bool ValidUtf8(const char* p, size_t n) {
  std::string_view s(p, n);
  for (size_t pos = 0; pos < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      continue;
    }
    size_t before = pos;
    char32_t cp = engine::DecodeUtf8(s, pos);
    // U+FFFD itself is three bytes (EF BF BD); a one-byte step means the bytes were invalid.
    if (cp == 0xFFFD && pos - before != 3) return false;
  }
  return true;
}

}  // namespace

bool ParseTextTable(std::string_view json, std::string_view what, std::vector<std::pair<std::string, std::string>>& out,
                    std::string* error) {
  out.clear();
  auto fail = [&](std::string why) {
    out.clear();
    if (error) *error = std::move(why);
    return false;
  };
  // Editors on some systems start UTF-8 files with a byte-order mark; it is not part of the JSON.
  if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
  rapidjson::Document doc;
  std::string why;
  if (!engine::ParseJson(json, doc, what, &why)) return fail(why);
  if (!doc.IsObject()) return fail(fmt::format("{}: a text table must be a JSON object", what));
  out.reserve(doc.MemberCount());
  for (const auto& m : doc.GetObject()) {
    if (!m.value.IsString())
      return fail(fmt::format("{}: the text of \"{}\" is not a string", what,
                              std::string_view(m.name.GetString(), m.name.GetStringLength())));
    // The message gives the member's place, counted from 1, because its name may itself be the
    // invalid part: with two pairs stored it says member 3.
    if (!ValidUtf8(m.name.GetString(), m.name.GetStringLength()) ||
        !ValidUtf8(m.value.GetString(), m.value.GetStringLength()))
      return fail(fmt::format("{}: member {} is not valid UTF-8", what, out.size() + 1));
    out.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                     std::string(m.value.GetString(), m.value.GetStringLength()));
  }
  return true;
}

void LowerKeyInPlace(std::string& key) {
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string LowerKey(std::string_view key) {
  std::string out(key);
  LowerKeyInPlace(out);
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kBlanks);
  // Without this return an all-blank string would reach substr with npos, which throws.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

}  // namespace text
