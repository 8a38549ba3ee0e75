// `gorse run CONTENT_DIR [--frames N] [--fixed-step SECONDS] [--quit-after-seconds S] [--writable DIR]
// [--settings FILE] [--input FILE] [--language LANG] [--device-profile FILE] [--log-json FILE]
// [--screenshot FILE.png --at-frame N] [--trace FILE.json]`
// runs content headless on the Host: checks the arguments, configures the host (JSON log,
// settings, scripted input, writable directory, device profile), starts the content kind the
// directory holds (see boot/ContentKinds.h: packed content with its boot chain, or the demo of
// examples/demo) and runs frames until the content quits, the frame or time budget ends or
// SIGINT/SIGTERM arrives. The ordered shutdown always runs.
// Exit status: 0; 1 when the content cannot start or a shutdown step failed (prefs not saved);
// 2 for bad arguments; 130/143 after SIGINT/SIGTERM; 1 also when the screenshot frame never came.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "apps/gorse/Capture.h"
#include "apps/gorse/Command.h"
#include "apps/gorse/HostOptions.h"
#include "boot/ContentKinds.h"
#include "boot/Host.h"
#include "boot/PackedContent.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;
using namespace gorse::cli;

struct RunOptions {
  std::string contentDir;
  HostOptions host;
};

int Usage(const std::string& message) {
  fmt::print(stderr, "gorse run: {}\n", message);
  return kExitUsage;
}

int RunContentCommand(const RunOptions& opts) {
  int64_t frames = -1;
  double step = 0;
  std::string error;
  double quitAfter = 0;
  if (!ParseFrameOptions(opts.host, frames, step, &error) || !ParseQuitAfter(opts.host, quitAfter, &error))
    return Usage(error);
  Capture capture;
  if (!capture.Parse(opts.host, frames, &error)) return Usage(error);

  std::error_code ec;
  fs::path content(opts.contentDir);
  if (!fs::exists(content, ec)) return Usage(fmt::format("content directory {} does not exist", content.string()));
  if (!fs::is_directory(content, ec)) return Usage(fmt::format("{} is not a directory", content.string()));
  fs::directory_iterator probe(content, ec);
  if (ec) return Usage(fmt::format("content directory {} cannot be read: {}", content.string(), ec.message()));

  boot::Host host;
  if (!host.Configure(ToHostConfig(opts.host, "gorse run", step, 60, quitAfter), &error)) return Usage(error);
  if (!ApplyScriptOptions(opts.host, &error) || !ApplyBootOptions(opts.host, &error) ||
      !ApplySdkScenario(opts.host, &error))
    return Usage(error);
  if (!boot::PrepareContent(fs::absolute(content, ec), &error)) return Usage(error);
  if (!host.Start(&error)) {
    engine::Log::Errorf("gorse run: {}", error);
    return kExitFailure;
  }
  ApplyLanguageChoice(opts.host);
  engine::Log::Infof("gorse run {} ({}, {})", content.string(),
                     step > 0 ? fmt::format("fixed step {} s", step) : std::string("real time, 60 fps"),
                     frames >= 0 ? fmt::format("{} frames", frames) : std::string("until quit"));
  if (!boot::StartContent(host, fs::absolute(content, ec), &error)) {
    engine::Log::Errorf("gorse run: {}", error);
    return kExitFailure;
  }
  capture.Attach(host);
  int64_t ran = host.Run(frames);
  // Before the shutdown, which closes the JSON log: the line belongs in it too.
  engine::Log::Infof("gorse run: {} frames run", ran);
  capture.RunEnded(ran);
  host.Shutdown();
  if (!capture.Finish(ran, &error)) {
    if (!error.empty()) fmt::print(stderr, "gorse run: {}\n", error);
    return host.FinalStatus(kExitFailure);
  }
  return host.FinalStatus(boot::PackedContentStatus());
}

CommandRegistration g_run{"run", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "Run content headless: the engine loop with the content's scenes");
  auto opts = std::make_shared<RunOptions>();
  cmd->add_option("CONTENT_DIR", opts->contentDir, "Directory of the content to run")->required();
  AddHostOptions(cmd, opts->host,
                 {.frames = "Stop after N frames (default: run until the content quits)",
                  .fixedStep = "Advance time by this many seconds every frame (reproducible runs)",
                  .input = true,
                  .boot = true,
                  .capture = true});
  return [opts] { return RunContentCommand(*opts); };
}};

}  // namespace
