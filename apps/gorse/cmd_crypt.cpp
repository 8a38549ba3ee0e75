// `gorse crypt IN OUT`: scrambles or unscrambles one file with the content key (the same call
// does both). OUT may be IN; OUT is replaced only once the whole output is written, and only
// when it is a regular file (a device, FIFO or directory in its place is refused).
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/FileChecks.h"
#include "apps/gorse/ToolSettings.h"
#include "protect/Crypt.h"

namespace {

struct CryptOptions {
  std::string in;
  std::string out;
  std::string settings;
};

int RunCrypt(const CryptOptions& opts) {
  using namespace gorse::cli;
  if (int status = LoadToolSettings("crypt", opts.settings, {ProtectSettings::kCryptKeyName}); status != kExitOk)
    return status;
  if (std::string why = WhyNotAFile(opts.in); !why.empty()) {
    fmt::print(stderr, "gorse crypt: {}: {}\n", opts.in, why);
    return kExitUsage;
  }
  if (std::string why = WhyNotReplaceable(opts.out); !why.empty()) {
    fmt::print(stderr, "gorse crypt: {}: {}\n", opts.out, why);
    return kExitUsage;
  }
  std::string error;
  if (!Crypt::CryptFile(opts.in, opts.out, &error)) {
    fmt::print(stderr, "gorse crypt: {}\n", error);
    return kExitFailure;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(opts.out, ec);
  fmt::print("{} -> {} ({} bytes)\n", opts.in, opts.out, ec ? 0 : size);
  return kExitOk;
}

gorse::cli::CommandRegistration registration{"crypt", [](CLI::App& app) {
  auto opts = std::make_shared<CryptOptions>();
  auto* cmd = app.add_subcommand("crypt", "Scramble or unscramble one file with the content key (in place if OUT is IN)");
  cmd->add_option("IN", opts->in, "File to read")->required();
  cmd->add_option("OUT", opts->out, "File to write (absent or a regular file)")->required();
  cmd->add_option("--settings", opts->settings, "Settings file (JSON) with CRYPT_KEY");
  return [opts] { return RunCrypt(*opts); };
}};

}  // namespace
