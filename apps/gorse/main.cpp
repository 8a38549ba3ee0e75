// The `gorse` command line: parses arguments and runs the chosen subcommand.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>

#include <fmt/format.h>

#include "apps/gorse/Command.h"

#ifndef GORSE_VERSION
#define GORSE_VERSION "0.0.0"
#endif

namespace gorse::cli {
// A function-local static is built on first use, so registrations made during static
// initialization in other source files find a live vector, whatever the initialization order.
std::vector<CommandEntry>& Commands() {
  static std::vector<CommandEntry> commands;
  return commands;
}
}  // namespace gorse::cli

int main(int argc, char** argv) {
  using namespace gorse::cli;
  CLI::App app{"gorse: headless host runtime for Lua game content"};
  app.set_version_flag("--version", std::string("gorse ") + GORSE_VERSION);
  app.require_subcommand(1);

  auto& commands = Commands();
  // Registration order follows static initialization across source files, so sorting by name gives
  // the subcommands a stable order.
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::map<std::string, CommandRunner> runners;
  // Setup adds the subcommand and its options to the app, so it has to run before parsing; the
  // returned runner is kept for dispatch.
  for (auto& entry : commands) runners[entry.name] = entry.setup(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as ParseError, with exit code 0; any other code
    // becomes kExitUsage.
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  for (CLI::App* sub : app.get_subcommands()) {
    auto it = runners.find(sub->get_name());
    if (it == runners.end()) continue;
    try {
      return it->second();
    } catch (const std::exception& e) {
      fmt::print(stderr, "gorse {}: {}\n", sub->get_name(), e.what());
      return kExitFailure;
    }
  }
  fmt::print(stderr, "gorse: no command given (see gorse --help)\n");
  return kExitUsage;
}
