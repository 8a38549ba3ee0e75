/*
 * Supplies the keys and tables of the protect layer: built-in values, each of which a secret from
 * Settings may replace. Load starts from the built-in set and takes over every override that
 * passes its check, logging those that fail. The plain getters read one cached result of Load, so
 * they all see the same snapshot. InvalidOverrides runs the same checks without logging or
 * changing anything, for a caller that wants to report bad settings itself.
 */
#include "protect/ProtectSettings.h"

#include <algorithm>

#include "boot/core/Settings.h"
#include "platform/engine/Log.h"

namespace {

// Our own values. Content, dictionary files and the database made with other values can
// only be read back with those values, so a deployment overrides all of them together.
constexpr std::string_view kDefaultCryptKey = "F0>_eSd$0jIcdj'Oft@`Kv9KZ$:2UywA~IWn1EhoZ<'{P7+9{Dn-QxIR!$m2z";
constexpr std::string_view kDefaultDesKey = "27047166";
constexpr std::string_view kDefaultBase32Alphabet = "VRMUJ9NGCBQ43W6SYX2PTIE7DZFA5KH8";
// Every row is a permutation of 0..15, as in the standard's boxes.
constexpr std::string_view kDefaultSBoxHex =
    "57f20ce63a89b14d" "86720a53d4fcb19e" "5e3a6082fcb971d4" "f57d3ebc1a482096"
    "9325e8ad0bf417c6" "3e15a0746cfd2b89" "851e6d9f34c2a7b0" "18635b472a90fdce"
    "f318a6ce7b529d04" "791f8b35402e6adc" "b9dc720348fae516" "7fe8bcd123659a04"
    "c16ebd0357829a4f" "96c32fd54a7eb018" "d8c12a3be05f6794" "ba30f582e1d764c9"
    "91d0a83b42ce7f65" "12db7a3c4f508e69" "5d0a816e439fb72c" "c35b627fea980d41"
    "ae8d43bc971205f6" "c3187204d69b5eaf" "08ae7d1c2f65b394" "f67cad0291e543b8"
    "da642c907fb5183e" "6e180a45cd793bf2" "e61d35a7bf028c94" "2463e0591bd7afc8"
    "45b0a27dc1369ef8" "605e87b43dc9f2a1" "7cd941fe2650a38b" "4d563c0e12b987af";

// These texts say in words what the checks further down test, and both the log and
// InvalidOverrides show them, so a changed check needs its text changed too.
constexpr std::string_view kCryptKeyRule = "must be 61 printable ASCII characters without blanks";
constexpr std::string_view kDesKeyRule = "must be 8 ASCII decimal digits";
constexpr std::string_view kSBoxRule = "must be 512 hexadecimal digits, 8 boxes of 4 rows of 16 entries";
constexpr std::string_view kBase32Rule = "must hold A-Z without L and O and the digits 2-9, each once";

// The caller keeps the built-in value simply by not assigning, so this only has to log.
void RejectOverride(std::string_view name, std::string_view rule) {
  // The value itself is a secret and is never part of the message.
  engine::Log::Error(fmt::format("protect setting {} ignored: {}; using the built-in value", name, rule));
}

// Load runs once, on the first call from any getter, and settings changed after that have no
// effect on the getters. The references they return stay valid until the process ends.
const ProtectSettings::Values& Cached() {
  static const ProtectSettings::Values values = ProtectSettings::Load(Settings::Instance());
  return values;
}

}  // namespace

std::string_view ProtectSettings::DefaultCryptKey() { return kDefaultCryptKey; }
std::string_view ProtectSettings::DefaultDesKey() { return kDefaultDesKey; }
std::string_view ProtectSettings::DefaultBase32Alphabet() { return kDefaultBase32Alphabet; }

const ProtectSettings::SBoxTable& ProtectSettings::DefaultDesSBoxes() {
  // The optional is dereferenced unchecked, so the literal must stay at exactly 512 hex digits: 32
  // rows of 16.
  static const SBoxTable table = *ParseSBoxTable(kDefaultSBoxHex);
  return table;
}

const std::string& ProtectSettings::CryptKey() { return Cached().cryptKey; }
const std::string& ProtectSettings::DesKey() { return Cached().desKey; }
const ProtectSettings::SBoxTable& ProtectSettings::DesSBoxes() { return Cached().desSBoxes; }
const std::string& ProtectSettings::Base32Alphabet() { return Cached().base32Alphabet; }

bool ProtectSettings::IsValidCryptKey(std::string_view key) {
  if (key.size() != kCryptKeyLength) return false;
  for (char c : key) {
    // The range leaves out the blank at 0x20 and DEL at 0x7F. Bytes from 0x80 up fail whether char
    // is signed or not: they are either negative or above 0x7E.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool ProtectSettings::IsValidDesKey(std::string_view key) {
  if (key.size() != kDesKeyLength) return false;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads one hex digit of either case per entry, so f gives 15 and C gives 12. Separators may stand
// anywhere, and any other character refuses the whole text.
std::optional<ProtectSettings::SBoxTable> ProtectSettings::ParseSBoxTable(std::string_view text) {
  SBoxTable table{};
  size_t count = 0;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    // Checked before the store, so a 513th digit is refused and never written past the table.
    if (count == kSBoxEntries) return std::nullopt;
    // Entries are stored in reading order; by the layout in kSBoxRule, table[70] is box 1, row 0,
    // column 6, since 70 = 64 + 6.
    table[count++] = static_cast<uint8_t>(v);
  }
  if (count != kSBoxEntries) return std::nullopt;
  return table;
}

bool ProtectSettings::IsValidBase32Alphabet(std::string_view alphabet) {
  // The permitted set has 24 letters and 8 digits, 32 in all, so 32 characters without a repeat
  // must use each of them once.
  if (alphabet.size() != 32) return false;
  bool seen[128] = {};
  for (char c : alphabet) {
    bool allowed = (c >= 'A' && c <= 'Z' && c != 'L' && c != 'O') || (c >= '2' && c <= '9');
    // The allowed test comes first because it also keeps the index into seen below 128.
    if (!allowed || seen[static_cast<unsigned char>(c)]) return false;
    seen[static_cast<unsigned char>(c)] = true;
  }
  return true;
}

// Each setting is judged alone: a refused one falls back to its built-in value while the others
// still apply.
ProtectSettings::Values ProtectSettings::Load(const Settings& settings) {
  Values values{std::string(kDefaultCryptKey), std::string(kDefaultDesKey), DefaultDesSBoxes(),
                std::string(kDefaultBase32Alphabet)};
  // An empty fallback marks "no override" (an empty value is never valid for any of them).
  if (std::string v = settings.GetSecret(kCryptKeyName, ""); !v.empty()) {
    if (IsValidCryptKey(v)) values.cryptKey = std::move(v);
    else RejectOverride(kCryptKeyName, kCryptKeyRule);
  }
  if (std::string v = settings.GetSecret(kDesKeyName, ""); !v.empty()) {
    if (IsValidDesKey(v)) values.desKey = std::move(v);
    else RejectOverride(kDesKeyName, kDesKeyRule);
  }
  if (std::string v = settings.GetSecret(kDesSBoxName, ""); !v.empty()) {
    // The parser doubles as the check here, so a table is taken whole or not at all.
    if (auto table = ParseSBoxTable(v)) values.desSBoxes = *table;
    else RejectOverride(kDesSBoxName, kSBoxRule);
  }
  if (std::string v = settings.GetSecret(kBase32AlphabetName, ""); !v.empty()) {
    if (IsValidBase32Alphabet(v)) values.base32Alphabet = std::move(v);
    else RejectOverride(kBase32AlphabetName, kBase32Rule);
  }
  return values;
}

// Results follow the order of kRules, not of names. A name without a rule is skipped, and one
// listed twice is reported once. Only the name and the rule text are returned, never the value.
std::vector<ProtectSettings::InvalidOverride> ProtectSettings::InvalidOverrides(
    const Settings& settings, std::initializer_list<std::string_view> names) {
  struct Rule {
    std::string_view name;
    std::string_view text;
    bool (*valid)(std::string_view);
  };
  // Plain function pointers are enough, since the validators are static and the lambda captures
  // nothing. A new setting needs a row here as well as a branch in Load.
  static const Rule kRules[] = {
      {kCryptKeyName, kCryptKeyRule, &IsValidCryptKey},
      {kDesKeyName, kDesKeyRule, &IsValidDesKey},
      {kDesSBoxName, kSBoxRule, [](std::string_view v) { return ParseSBoxTable(v).has_value(); }},
      {kBase32AlphabetName, kBase32Rule, &IsValidBase32Alphabet},
  };
  std::vector<InvalidOverride> out;
  for (const Rule& rule : kRules) {
    if (std::find(names.begin(), names.end(), rule.name) == names.end()) continue;
    // Same reading as Load: an empty value means "not given".
    const std::string value = settings.GetSecret(rule.name, "");
    if (!value.empty() && !rule.valid(value)) out.push_back({rule.name, rule.text});
  }
  return out;
}
