// `gorse api [--format markdown|luals] [--out FILE]`: the script API reference, from the export
// list itself: every class and member with its kind and types, every enumeration. Markdown is
// what docs/lua-api.md holds; luals writes annotation stubs for Lua language servers.
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "lua/ApiReference.h"
#include "lua/ExportList.h"
#include "platform/engine/Files.h"

namespace {

struct ApiOptions {
  std::string format = "markdown";
  std::string out;
};

int RunApi(const ApiOptions& opts) {
  std::string text;
  if (opts.format == "markdown") text = lua::ApiMarkdown(lua::ExportList());
  else if (opts.format == "luals") text = lua::ApiLuaLs(lua::ExportList());
  else {
    fmt::print(stderr, "gorse api: --format must be markdown or luals (got '{}')\n", opts.format);
    return gorse::cli::kExitUsage;
  }
  if (opts.out.empty()) {
    fmt::print("{}", text);
    return std::fflush(stdout) == 0 ? gorse::cli::kExitOk : gorse::cli::kExitFailure;
  }
  std::string error;
  if (!engine::WriteFileAtomic(opts.out, text, &error)) {
    fmt::print(stderr, "gorse api: cannot write {}: {}\n", opts.out, error);
    return gorse::cli::kExitFailure;
  }
  return gorse::cli::kExitOk;
}

gorse::cli::CommandRegistration reg{"api", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("api", "Print the script API reference (classes, members, kinds, types)");
  auto opts = std::make_shared<ApiOptions>();
  cmd->add_option("--format", opts->format, "markdown (default) or luals (annotation stubs)");
  cmd->add_option("--out", opts->out, "write to this file instead of stdout");
  return [opts] { return RunApi(*opts); };
}};

}  // namespace
