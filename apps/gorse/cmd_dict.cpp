// `gorse dict show|get|set|rm|import|export FILE [--encrypted]`: inspects and edits a string
// dictionary file. Unlike the runtime, the tool never deletes a file it cannot parse: it says
// what is wrong and leaves the file as it is. It never writes with a key that does not read the
// file (wrong DES_KEY), never replaces anything but a regular file, and reports what it stored.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/FileChecks.h"
#include "apps/gorse/ToolSettings.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "protect/EncryptedStringDict.h"
#include "protect/EncryptionHandler.h"
#include "protect/DesTextCipher.h"
#include "protect/SimpleStringDict.h"

namespace {

namespace fs = std::filesystem;
using namespace gorse::cli;

struct DictOptions {
  std::string action;
  std::string file;
  std::string key;
  std::string value;
  std::string json;  // import: JSON file to read; export: file to write (stdout when empty)
  std::string settings;
  bool encrypted = false;
  bool replace = false;  // import: drop the entries the JSON does not name
};

// Records load failures instead of logging and deleting.
template <typename Base>
class InspectedDict : public Base {
 public:
  std::string failure;
  void ReadException(std::string_view message) override { failure = fmt::format("cannot read it: {}", message); }
  void ParseException(std::string_view message) override {
    failure = fmt::format("not a valid dictionary file: {}", message);
  }
  static bool ParseJson(std::string_view json, StringDict::Map* out, std::string* error) {
    return Base::JsonToMap(json, out, error);
  }
};

template <typename Dict>
const StringDict::Map& PlainMap(const Dict& dict) {
  if constexpr (std::is_base_of_v<SimpleStringDict, Dict>) return dict.GetDataDict();
  else return dict.DecryptedDataDict();
}

std::string Quoted(std::string_view text) {
  std::string out;
  StringDict::AppendJsonString(out, text);
  return out;
}

int Fail(const DictOptions& opts, int code, std::string_view message) {
  fmt::print(stderr, "gorse dict {}: {}: {}\n", opts.action, opts.file, message);
  return code;
}

// How many cipher keys of the file do not decipher to text the cipher could have made: with the
// right key none (every key was enciphered from UTF-8), with a wrong one nearly all.
size_t IllFormedKeys(const EncryptedStringDict& dict) {
  size_t bad = 0;
  for (const auto& [cipherKey, cipherValue] : dict.DataDict())
    if (!EncryptionHandler::Cipher().DecryptsWellFormed(cipherKey)) ++bad;
  return bad;
}

// An encrypted dictionary does not store a pair with an empty key or value (its cipher text is
// empty); importing one would report it stored and lose it.
std::string Unstorable(const StringDict::Map& pairs, bool encrypted) {
  if (!encrypted) return {};
  for (const auto* pair : StringDict::SortedPairs(pairs)) {
    if (pair->first.empty()) return "an empty key (\"\") cannot be stored in an encrypted dictionary";
    if (pair->second.empty())
      return fmt::format("key {} has an empty value, which an encrypted dictionary does not store", Quoted(pair->first));
  }
  return {};
}

template <typename Dict>
int Import(const DictOptions& opts, InspectedDict<Dict>& dict, const fs::path& path) {
  std::string error;
  auto text = engine::ReadFileText(opts.json, &error);
  if (!text) return Fail(opts, kExitUsage, error);
  if (text->empty()) return Fail(opts, kExitFailure, fmt::format("{} is empty", opts.json));
  StringDict::Map pairs;
  if (!InspectedDict<Dict>::ParseJson(*text, &pairs, &error))
    return Fail(opts, kExitFailure, fmt::format("{}: {}", opts.json, error));
  if (std::string why = Unstorable(pairs, opts.encrypted); !why.empty())
    return Fail(opts, kExitFailure, fmt::format("{}: {}; nothing imported", opts.json, why));

  const size_t before = PlainMap(dict).size();
  bool saved = true;
  if constexpr (std::is_same_v<Dict, EncryptedStringDict>) {
    // FromJson replaces and saves in one write (a failed save is caught by the read-back below).
    if (opts.replace) dict.FromJson(*text, &error);
  }
  if (!opts.replace || std::is_same_v<Dict, SimpleStringDict>) {
    if constexpr (std::is_same_v<Dict, SimpleStringDict>) {
      if (opts.replace) dict.GetDataDict().clear();
    }
    for (const auto& [key, value] : pairs) dict.Set(key, value);
    saved = dict.Serialize();
  }
  if (!saved) return Fail(opts, kExitFailure, "saving failed (see the log line above); file left unchanged");

  // Report what the file now holds, read back, not what was asked for.
  auto reread = std::make_unique<InspectedDict<Dict>>();
  reread->Init(path.filename().string());
  const auto& stored = PlainMap(*reread);
  size_t found = 0;
  for (const auto& [key, value] : pairs) {
    auto it = stored.find(key);
    if (it != stored.end() && it->second == value) ++found;
  }
  if (!reread->failure.empty() || found != pairs.size())
    return Fail(opts, kExitFailure,
                fmt::format("only {} of {} entries read back after saving", found, pairs.size()));
  fmt::print("imported {} entr{} into {}: {} in the file now ({} before{})\n", found, found == 1 ? "y" : "ies",
             path.string(), stored.size(), before, opts.replace ? ", replaced" : ", kept");
  return kExitOk;
}

template <typename Dict>
int RunOn(const DictOptions& opts) {
  const fs::path path = fs::absolute(opts.file);
  std::error_code ec;
  const bool exists = fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
  const bool writes = opts.action == "set" || opts.action == "import" || opts.action == "rm";
  if (!exists && (opts.action != "set" && opts.action != "import")) return Fail(opts, kExitUsage, "no such file");
  if (exists) {
    if (std::string why = WhyNotAFile(path); !why.empty()) return Fail(opts, kExitUsage, why);
    if (std::string why = WhyNotReplaceable(path); writes && !why.empty()) return Fail(opts, kExitUsage, why);
  }
  if (!fs::is_directory(path.parent_path(), ec)) return Fail(opts, kExitUsage, "its directory does not exist");
  if (opts.action == "export" && !opts.json.empty()) {
    if (std::string why = WhyNotReplaceable(opts.json); !why.empty())
      return Fail(opts, kExitUsage, fmt::format("{}: {}", opts.json, why));
  }

  // The dictionary classes live in the writable directory; point it at the file's directory.
  engine::Application::SetPersistentDataPath(path.parent_path());
  auto dict = std::make_unique<InspectedDict<Dict>>();
  if (!dict->Init(path.filename().string())) return Fail(opts, kExitUsage, "not a usable file name");
  if (!dict->failure.empty()) return Fail(opts, kExitFailure, dict->failure + " (file left unchanged)");
  if constexpr (std::is_same_v<Dict, EncryptedStringDict>) {
    if (size_t bad = IllFormedKeys(*dict); bad > 0)
      return Fail(opts, kExitFailure,
                  fmt::format("{} of {} keys do not decipher to well-formed text: wrong key? Give the game's settings "
                              "(DES_KEY, DES_SBOX) with --settings FILE; nothing shown or written",
                              bad, dict->DataDict().size()));
  }
  const auto& plain = PlainMap(*dict);

  if (opts.action == "show") {
    fmt::print("file: {}\nkind: {}\nformat version: {}\nentries: {}\n", path.string(),
               opts.encrypted ? "encrypted" : "plain", dict->formatVersion, plain.size());
    for (const auto* pair : StringDict::SortedPairs(plain))
      fmt::print("{} = {}\n", Quoted(pair->first), Quoted(pair->second));
    return kExitOk;
  }
  if (opts.action == "get") {
    if (!dict->HasKey(opts.key)) return Fail(opts, kExitFailure, fmt::format("no key {}", Quoted(opts.key)));
    fmt::print("{}\n", dict->Get(opts.key));
    return kExitOk;
  }
  if (opts.action == "set") {
    if (std::string why = Unstorable({{opts.key, opts.value}}, opts.encrypted); !why.empty())
      return Fail(opts, kExitFailure, why);
    dict->Set(opts.key, opts.value);
    if (!dict->Serialize()) return Fail(opts, kExitFailure, "saving failed (see the log line above); file left unchanged");
    return kExitOk;
  }
  if (opts.action == "rm") {
    if (!dict->HasKey(opts.key)) return Fail(opts, kExitFailure, fmt::format("no key {}", Quoted(opts.key)));
    dict->Remove(opts.key);
    // Remove saves by itself; check that the file now matches memory.
    auto reread = std::make_unique<InspectedDict<Dict>>();
    reread->Init(path.filename().string());
    if (!reread->failure.empty() || reread->HasKey(opts.key)) return Fail(opts, kExitFailure, "saving failed");
    return kExitOk;
  }
  if (opts.action == "import") return Import(opts, *dict, path);
  if (opts.action == "export") {
    std::string json = dict->ToJson();
    if (opts.json.empty()) {
      fmt::print("{}\n", json);
      return kExitOk;
    }
    std::string error;
    if (!engine::WriteFileAtomic(opts.json, json, &error)) return Fail(opts, kExitFailure, error);
    return kExitOk;
  }
  return Fail(opts, kExitUsage, "unknown action");
}

int RunDict(const DictOptions& opts) {
  // A plain dictionary uses no key: only the encrypted kind checks the cipher settings.
  const int status = opts.encrypted ? LoadToolSettings("dict", opts.settings,
                                                       {ProtectSettings::kDesKeyName, ProtectSettings::kDesSBoxName})
                                    : LoadToolSettings("dict", opts.settings, {});
  if (status != kExitOk) return status;
  return opts.encrypted ? RunOn<EncryptedStringDict>(opts) : RunOn<SimpleStringDict>(opts);
}

CLI::App* AddAction(CLI::App* dict, const std::shared_ptr<DictOptions>& opts, const std::string& name,
                    const std::string& help) {
  auto* sub = dict->add_subcommand(name, help);
  sub->add_option("FILE", opts->file, "Dictionary file")->required();
  sub->add_flag("--encrypted", opts->encrypted, "The file is an encrypted dictionary (DES_KEY, DES_SBOX)");
  sub->add_option("--settings", opts->settings, "Settings file (JSON) with the cipher settings");
  sub->callback([opts, name] { opts->action = name; });
  return sub;
}

gorse::cli::CommandRegistration registration{"dict", [](CLI::App& app) {
  auto opts = std::make_shared<DictOptions>();
  auto* dict = app.add_subcommand("dict", "Inspect and edit a string dictionary file");
  dict->require_subcommand(1);
  AddAction(dict, opts, "show", "Print the version and every pair");
  AddAction(dict, opts, "get", "Print one value")->add_option("KEY", opts->key)->required();
  auto* set = AddAction(dict, opts, "set", "Set one pair and save");
  set->add_option("KEY", opts->key)->required();
  set->add_option("VALUE", opts->value)->required();
  AddAction(dict, opts, "rm", "Remove one key and save")->add_option("KEY", opts->key)->required();
  auto* import = AddAction(dict, opts, "import",
                           "Add the pairs of a JSON object of strings (replacing equal keys) and save");
  import->add_option("JSON_FILE", opts->json)->required();
  import->add_flag("--replace", opts->replace, "Drop the entries the JSON does not name");
  AddAction(dict, opts, "export", "Write the contents as a JSON object (to stdout, or to OUT)")
      ->add_option("OUT", opts->json);
  return [opts] { return RunDict(*opts); };
}};

}  // namespace
