// `gorse exec FILE.lua [--frames N] [--fixed-step S] [--writable DIR] [--settings FILE]
// [--script-time-limit SECONDS] [--quit-after-seconds S] [--log-json FILE]`: the
// script console. Runs one plain Lua file as the entry script inside the full host (every
// exported class, json, the LuaManager lifecycle: Awake, Start, N frames, shutdown with
// LuaDestroy). require resolves modules relative to the file's directory; print goes to stdout.
// Exit status: the code given to os.exit; else 1 when the entry script failed, any Lua error
// was reported or a shutdown step failed (prefs not saved); else 0 (2 for bad arguments;
// 130/143 after SIGINT/SIGTERM). Runs on the same Host as `gorse run`.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "apps/gorse/Capture.h"
#include "apps/gorse/Command.h"
#include "apps/gorse/HostOptions.h"
#include "boot/EntryScript.h"
#include "boot/Host.h"
#include "boot/core/PathHelper.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;
using namespace gorse::cli;

struct ExecOptions {
  std::string file;
  HostOptions host{.frames = "0", .fixedStep = "0.02"};
};

int Usage(const std::string& message) {
  fmt::print(stderr, "gorse exec: {}\n", message);
  return kExitUsage;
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
  double step = 0;
  std::string error;
  // Both have defaults here; an empty value is a mistake, not "no limit" or "real time".
  if (opts.host.frames.empty()) return Usage("--frames needs a whole number of frames, 0 or more (got '')");
  if (opts.host.fixedStep.empty()) return Usage("--fixed-step needs seconds per frame, more than 0 and at most 10 (got '')");
  double quitAfter = 0;
  if (!ParseFrameOptions(opts.host, frames, step, &error) || !ParseQuitAfter(opts.host, quitAfter, &error))
    return Usage(error);
  std::error_code ec;
  fs::path file(opts.file);
  if (!fs::is_regular_file(file, ec)) return Usage(fmt::format("script file {} does not exist", file.string()));
  std::string readError;
  std::optional<std::string> text = engine::ReadFileText(file, &readError);
  if (!text) return Usage(fmt::format("script file {} cannot be read: {}", file.string(), readError));
  if (!text->empty() && (*text)[0] == '\x1b')
    return Usage(fmt::format("{} is a compiled Lua chunk; only source text runs (compiled chunks are never loaded)",
                             file.string()));

  Capture capture;
  if (!capture.Parse(opts.host, frames, &error)) return Usage(error);
  std::optional<int> exitCode;
  bool failed = false;
  int status = kExitOk;
  {
    boot::Host host;
    if (!host.Configure(ToHostConfig(opts.host, "gorse exec", step, 0, quitAfter), &error)) return Usage(error);
    if (!ApplyScriptOptions(opts.host, &error) || !ApplySdkScenario(opts.host, &error)) return Usage(error);
    if (!host.Start(&error)) {
      engine::Log::Errorf("gorse exec: {}", error);
      return kExitFailure;
    }
    // "@path": errors and tracebacks name the file as given.
    // Modules come from the script's directory, and the script may read its files.
    const fs::path scriptDir = fs::absolute(file, ec).parent_path();
    int64_t ran = 0;
    boot::EntryScript entry(host, "@" + file.string(), std::move(*text), FileLoader(scriptDir), {scriptDir});
    exitCode = entry.exitCode();
    failed = !entry.started() && !exitCode;
    if (entry.started()) {
      entry.QuitOnExit(host);
      capture.Attach(host);
      ran = host.Run(frames);
    }
    exitCode = entry.exitCode();
    capture.RunEnded(ran);
    host.Shutdown();  // LuaOnApplicationPause(true), then teardown: LuaDestroy, the environment closes
    failed = failed || entry.errors() > 0;
    // A script's own non-zero code stands; otherwise a signal (130/143) or a failed shutdown
    // step (prefs not saved) decides over a clean run.
    if (exitCode && *exitCode != 0) status = *exitCode;
    else status = host.FinalStatus(exitCode ? kExitOk : (failed ? kExitFailure : kExitOk));
    if (!capture.Finish(ran, &error)) {
      if (!error.empty()) fmt::print(stderr, "gorse exec: {}\n", error);
      if (status == kExitOk) status = kExitFailure;
    }
  }
  std::fflush(stdout);
  return status;
}

CommandRegistration g_exec{"exec", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("exec", "Run one Lua file as the entry script inside the full host (script console)");
  auto opts = std::make_shared<ExecOptions>();
  cmd->add_option("FILE", opts->file, "The entry script (plain Lua)")->required();
  AddHostOptions(cmd, opts->host,
                 {.frames = "Frames to run after Awake and Start (default 0)",
                  .fixedStep = "Seconds per frame (default 0.02)",
                  .input = true,
                  .capture = true});
  return [opts] { return RunExec(*opts); };
}};

}  // namespace
