// `gorse dict show|get|set|rm|import|export FILE [--encrypted]`: inspects and edits a string
// dictionary file. Unlike the runtime, the tool never deletes a file it cannot parse: it says
// what is wrong and leaves the file as it is.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "protect/EncryptedStringDict.h"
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
};

std::string Quoted(std::string_view text) {
  std::string out;
  StringDict::AppendJsonString(out, text);
  return out;
}

int Fail(const DictOptions& opts, int code, std::string_view message) {
  fmt::print(stderr, "gorse dict {}: {}: {}\n", opts.action, opts.file, message);
  return code;
}

template <typename Dict>
int RunOn(const DictOptions& opts) {
  const fs::path path = fs::absolute(opts.file);
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  const bool creates = opts.action == "set" || opts.action == "import";
  if (!exists && !creates) return Fail(opts, kExitUsage, "no such file");
  if (exists && !fs::is_regular_file(path, ec)) return Fail(opts, kExitUsage, "not a regular file");
  if (!fs::is_directory(path.parent_path(), ec)) return Fail(opts, kExitUsage, "its directory does not exist");

  // The dictionary classes live in the writable directory; point it at the file's directory.
  engine::Application::SetPersistentDataPath(path.parent_path());
  auto dict = std::make_unique<InspectedDict<Dict>>();
  if (!dict->Init(path.filename().string())) return Fail(opts, kExitUsage, "not a usable file name");
  if (!dict->failure.empty()) return Fail(opts, kExitFailure, dict->failure + " (file left unchanged)");

  const auto& plain = [&]() -> const StringDict::Map& {
    if constexpr (std::is_same_v<Dict, SimpleStringDict>) return dict->GetDataDict();
    else return dict->DecryptedDataDict();
  }();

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
  if (opts.action == "import") {
    std::string error;
    auto text = engine::ReadFileText(opts.json, &error);
    if (!text) return Fail(opts, kExitUsage, error);
    if (text->empty()) return Fail(opts, kExitFailure, fmt::format("{} is empty", opts.json));
    if (!dict->FromJson(*text, &error)) return Fail(opts, kExitFailure, fmt::format("{}: {}", opts.json, error));
    if constexpr (std::is_same_v<Dict, SimpleStringDict>) {
      if (!dict->Serialize()) return Fail(opts, kExitFailure, "saving failed (see the log line above)");
    }
    fmt::print("imported {} entries into {}\n", plain.size(), path.string());
    return kExitOk;
  }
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
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) {
      fmt::print(stderr, "gorse dict: {}\n", error);
      return kExitUsage;
    }
  }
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
  AddAction(dict, opts, "import", "Replace the contents with a JSON object of strings and save")
      ->add_option("JSON_FILE", opts->json)
      ->required();
  AddAction(dict, opts, "export", "Write the contents as a JSON object (to stdout, or to OUT)")
      ->add_option("OUT", opts->json);
  return [opts] { return RunDict(*opts); };
}};

}  // namespace
