// `gorse crypt IN OUT`: scrambles or unscrambles one file with the content key (the same call
// does both). OUT may be IN; OUT is replaced only once the whole output is written.
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
#include "protect/Crypt.h"

namespace {

struct CryptOptions {
  std::string in;
  std::string out;
  std::string settings;
};

int RunCrypt(const CryptOptions& opts) {
  using namespace gorse::cli;
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) {
      fmt::print(stderr, "gorse crypt: {}\n", error);
      return kExitUsage;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(opts.in, ec)) {
    fmt::print(stderr, "gorse crypt: {}: no such file\n", opts.in);
    return kExitUsage;
  }
  std::string error;
  if (!Crypt::CryptFile(opts.in, opts.out, &error)) {
    fmt::print(stderr, "gorse crypt: {}\n", error);
    return kExitFailure;
  }
  auto size = std::filesystem::file_size(opts.out, ec);
  fmt::print("{} -> {} ({} bytes)\n", opts.in, opts.out, ec ? 0 : size);
  return kExitOk;
}

gorse::cli::CommandRegistration registration{"crypt", [](CLI::App& app) {
  auto opts = std::make_shared<CryptOptions>();
  auto* cmd = app.add_subcommand("crypt", "Scramble or unscramble one file with the content key (in place if OUT is IN)");
  cmd->add_option("IN", opts->in, "File to read")->required();
  cmd->add_option("OUT", opts->out, "File to write")->required();
  cmd->add_option("--settings", opts->settings, "Settings file (JSON) with CRYPT_KEY");
  return [opts] { return RunCrypt(*opts); };
}};

}  // namespace
