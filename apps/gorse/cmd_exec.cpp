// `gorse exec FILE.lua [--frames N] [--fixed-step S] [--writable DIR] [--settings FILE]`: the
// script console. Runs one plain Lua file as the entry script inside the full host (every
// exported class, json, the LuaManager lifecycle: Awake, Start, N frames, shutdown with
// LuaDestroy). require resolves modules relative to the file's directory; print goes to stdout.
// Exit status: the code given to os.exit; else 1 when the entry script failed or any Lua error
// was reported; else 0 (2 for bad arguments).
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/HostOptions.h"
#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "lua/LuaManager.h"
#include "platform/engine/Application.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"

namespace {

namespace fs = std::filesystem;
using namespace gorse::cli;

struct ExecOptions {
  std::string file;
  std::string frames = "0";
  std::string fixedStep = "0.02";
  std::string writable;
  std::string settings;
};

int Usage(const std::string& message) {
  fmt::print(stderr, "gorse exec: {}\n", message);
  return kExitUsage;
}

bool ParseCount(const std::string& text, int64_t& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && out >= 0;
}

bool ParseStep(const std::string& text, double& out) {
  try {
    size_t used = 0;
    out = std::stod(text, &used);
    return used == text.size() && out > 0 && out <= 10;
  } catch (const std::exception&) {
    return false;
  }
}

// Module a.b.c → DIR/a/b/c.lua (a/b works too). Malformed names ("..x", "a..b") and names
// that would leave DIR, through ".." or a symlink, find nothing.
script::Loader FileLoader(fs::path dir) {
  return [dir = std::move(dir)](std::string_view name) -> std::optional<std::string> {
    std::string relative(name);
    for (char& c : relative)
      if (c == '.') c = '/';
    relative += ".lua";
    if (!PathHelper::IsConfinedRelativePath(relative)) return std::nullopt;
    const engine::PathRoot roots[] = {{dir, false}};
    std::optional<fs::path> file = engine::ConfinePath(relative, roots, {.base = dir});
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    std::string error;
    std::optional<std::string> text = engine::ReadFileText(*file, &error);
    if (!text) throw std::runtime_error(fmt::format("cannot read {}: {}", file->string(), error));
    return text;
  };
}

int RunExec(const ExecOptions& opts) {
  int64_t frames = 0;
  if (!ParseCount(opts.frames, frames))
    return Usage(fmt::format("--frames needs a whole number of frames, 0 or more (got '{}')", opts.frames));
  double step = 0;
  if (!ParseStep(opts.fixedStep, step))
    return Usage(fmt::format("--fixed-step needs seconds per frame, more than 0 and at most 10 (got '{}')", opts.fixedStep));
  std::error_code ec;
  fs::path file(opts.file);
  if (!fs::is_regular_file(file, ec)) return Usage(fmt::format("script file {} does not exist", file.string()));
  std::string readError;
  std::optional<std::string> text = engine::ReadFileText(file, &readError);
  if (!text) return Usage(fmt::format("script file {} cannot be read: {}", file.string(), readError));
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) return Usage(error);
  }
  if (!opts.writable.empty()) {
    if (std::string error = UseWritableDirectory(opts.writable); !error.empty()) return Usage(error);
  }

  uint64_t luaErrors = 0;
  std::optional<int> exitCode;
  bool entryFailed = false;
  {
    engine::Engine eng;
    engine::Loop loop(eng, {.fixedStepSeconds = step, .targetFrameRate = 0});
    engine::SceneObject* host = eng.CreateObject("LuaManager");
    auto* manager = host->AddComponent<LuaManager>();
    manager->SetErrorHook([&](std::string_view, std::string_view) { ++luaErrors; });
    manager->SetScriptLoader(FileLoader(fs::absolute(file, ec).parent_path()));
    // "@path": errors and tracebacks name the file as given.
    manager->LuaEntry = {"@" + file.string(), std::move(*text)};
    manager->Initialize({});
    // A Ref: the loop's shutdown (after a quit) frees the manager.
    engine::Ref<LuaManager> live(manager);
    auto readExit = [&] {
      LuaManager* m = live.get();
      if (m == nullptr || exitCode) return;
      if (script::LuaEnv* env = m->Environment(); env != nullptr && env->ExitCode()) exitCode = env->ExitCode();
    };
    readExit();
    entryFailed = !manager->Initialized() && !exitCode;
    if (manager->Initialized() && !exitCode) {
      // From here the manager may go away; only `live` is used.
      loop.SetEndOfFrameHook([&] {
        readExit();
        if (exitCode) loop.RequestQuit();
      });
      loop.Run(frames);
    }
    loop.SetEndOfFrameHook({});
    readExit();
    loop.Shutdown();  // LuaOnApplicationPause(true), then teardown: LuaDestroy, the environment closes
  }
  std::fflush(stdout);
  if (exitCode) return *exitCode;
  if (entryFailed || luaErrors > 0) return kExitFailure;
  return kExitOk;
}

CommandRegistration g_exec{"exec", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("exec", "Run one Lua file as the entry script inside the full host (script console)");
  auto opts = std::make_shared<ExecOptions>();
  cmd->add_option("FILE", opts->file, "The entry script (plain Lua)")->required();
  cmd->add_option("--frames", opts->frames, "Frames to run after Awake and Start (default 0)")->type_name("N");
  cmd->add_option("--fixed-step", opts->fixedStep, "Seconds per frame (default 0.02)")->type_name("SECONDS");
  cmd->add_option("--writable", opts->writable, "The writable directory (player prefs, database, downloads)")
      ->type_name("DIR");
  cmd->add_option("--settings", opts->settings, "JSON file of settings overrides")->type_name("FILE");
  return [opts] { return RunExec(*opts); };
}};

}  // namespace
