// How a subcommand joins the `gorse` CLI: one cmd_<name>.cpp per subcommand, each with a
// static CommandRegistration. The registration adds the subcommand to the CLI11 app and
// returns the function that runs it; main() runs the one the user chose.
//
//   static gorse::cli::CommandRegistration reg{"crypt", [](CLI::App& app) {
//     auto* cmd = app.add_subcommand("crypt", "Scramble or unscramble one file");
//     auto opts = std::make_shared<Options>();
//     cmd->add_option("IN", opts->in)->required();
//     return [opts] { return RunCrypt(*opts); };     // exit status
//   }};
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace gorse::cli {

using CommandRunner = std::function<int()>;
using CommandSetup = std::function<CommandRunner(CLI::App& app)>;

struct CommandEntry {
  std::string name;
  CommandSetup setup;
};

std::vector<CommandEntry>& Commands();

struct CommandRegistration {
  CommandRegistration(std::string name, CommandSetup setup) {
    Commands().push_back({std::move(name), std::move(setup)});
  }
};

// Exit statuses shared by all subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the command ran and failed
inline constexpr int kExitUsage = 2;     // bad arguments, missing files or directories

}  // namespace gorse::cli
