// `gorse fetch URL [-o FILE] [--settings FILE]`: one request through the whole script-facing path
// (the network manager with the configured server table, a Lua script making the request and
// taking the answer in its callback), progress on stderr (a bar on a terminal), the body on
// stdout or into FILE (written beside it and renamed only when the request succeeds).
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
#include "lua/ExportList.h"
#include "net/NetLibExtend.h"
#include "net/NetLibManager.h"
#include "platform/script/LuaEnv.h"

namespace {

using namespace gorse::cli;

// Filled by the command line parser before RunFetch runs. An empty output sends the body to
// stdout, and an empty settings path skips loading a settings file.
struct FetchOptions {
  std::string url;
  std::string output;
  std::string settings;
  std::string method = "GET";
  uint32_t timeoutMs = 30000;
  int retries = 0;
};

// Talks to RunFetch through Lua globals: the fetch* values come in, while done, failure, rcode,
// status, errorMsg, length and body go out. Each path that ends without a sent request sets done
// together with failure, so the wait loop ends at once. req is global because the progress snippet
// in the loop reads it later.
constexpr const char* kScript = R"(
local m = NetLibManager.Instance
req = m:CreateHttpRequest(fetchUrl, fetchMethod, fetchTimeout)
req.MaxRetry = fetchRetries
if fetchOutput ~= "" and not req:SetDownloadFile(fetchOutput) then
  done, failure = true, "the output path is refused"
  return
end
req:SetCallback(function(resp)
  done = true
  rcode, status, errorMsg = resp.Rcode, resp.Status, resp.ErrorMsg
  length = resp.ContentLength
  if fetchOutput == "" then body = resp:GetBody() end
  return true
end)
if not req:Send() then done, failure = true, "the request could not be sent" end
)";

// Expects progress from 0 to 1, so that neither count goes negative before its cast to size_t.
// Adding 0.5 rounds to the nearest cell: 0.25 gives 7.5 + 0.5 = 8 hashes and 22 dots.
std::string Bar(double progress) {
  const int width = 30;
  const int filled = static_cast<int>(progress * width + 0.5);
  return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
}

int RunFetch(const FetchOptions& opts) {
  // Has to come before the server table is loaded and IS_TEST_MODE is read, since both depend on
  // the settings.
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) {
      fmt::print(stderr, "gorse fetch: {}\n", error);
      return kExitUsage;
    }
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  // Set before the script runs, because SetDownloadFile is where the output path gets accepted or
  // refused.
  net::NetLibExtend::SetFileRoots({{cwd, true}}, cwd);
  // A table that was given but cannot be used stops the fetch, as it stops the host: the built-in
  // table would send the request somewhere else than asked.
  std::string tableError;
  std::optional<net::ServerTable> table = net::ServerTable::Load(&tableError);
  if (!table) {
    fmt::print(stderr, "gorse fetch: {}\n", tableError);
    return kExitUsage;
  }
  net::NetLibManagerOptions options;
  options.table = std::move(*table);
  options.testMode = Settings::Instance().GetBool("IS_TEST_MODE", false);
  options.watchNetwork = false;
  auto manager = net::NetLibManager::Create(std::move(options));
  if (!manager) {
    fmt::print(stderr, "gorse fetch: the network manager did not start\n");
    return kExitFailure;
  }
  script::LuaEnv env;
  env.Install(lua::ExportList());
  auto g = env.Globals();
  // The script reads these globals as it runs, so they must all be set before DoString.
  g.Set("fetchUrl", opts.url);
  g.Set("fetchMethod", opts.method);
  g.Set("fetchTimeout", static_cast<int64_t>(opts.timeoutMs));
  g.Set("fetchRetries", static_cast<int64_t>(opts.retries));
  g.Set("fetchOutput", opts.output);
  if (env.DoString(kScript, "fetch") != script::CallStatus::Ok) {
    manager->Destroy();
    return kExitFailure;
  }
  // A terminal gets one bar redrawn in place through \r every 100 ms; a pipe or log gets a
  // separate line once a second.
  const bool tty = ::isatty(STDERR_FILENO) == 1;
  auto last = std::chrono::steady_clock::now();
  // Frames until the callback ran; the request's own deadline bounds this.
  while (!g.Get<bool>("done").value_or(false)) {
    // The callback that sets done is delivered from here, on this thread, so the loop must keep
    // calling it.
    manager->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(tty ? 100 : 1000)) {
      last = now;
      // The request object lives in Lua, so its properties are copied into globals first and then
      // read from there.
      env.DoString("progress, speed = req.DownloadProgress, req.DownloadSpeed", "fetch");
      const double p = g.Get<double>("progress").value_or(0);
      const double speed = g.Get<double>("speed").value_or(0);
      if (tty) fmt::print(stderr, "\r[{}] {:5.1f}% {:.0f} B/s", Bar(p), p * 100, speed);
      else fmt::print(stderr, "progress {:.1f}% {:.0f} B/s\n", p * 100, speed);
    }
  }
  if (tty) fmt::print(stderr, "\r[{}] done\n", Bar(1.0));
  const std::string failure = g.Get<std::string>("failure").value_or("");
  // The -1 stands in when no callback ran; in that case failure is set and returns before the code
  // is printed.
  const int rcode = static_cast<int>(g.Get<int64_t>("rcode").value_or(-1));
  const int status = static_cast<int>(g.Get<int64_t>("status").value_or(0));
  const std::string errorMsg = g.Get<std::string>("errorMsg").value_or("");
  const int64_t length = g.Get<int64_t>("length").value_or(0);
  // Written by size, so zero bytes in a binary body survive. Messages go to stderr, which leaves
  // stdout holding just the body.
  if (opts.output.empty()) {
    const std::string body = g.Get<std::string>("body").value_or("");
    fwrite(body.data(), 1, body.size(), stdout);
  }
  manager->Destroy();
  if (!failure.empty()) {
    fmt::print(stderr, "gorse fetch: {}: {}\n", opts.url, failure);
    return kExitFailure;
  }
  fmt::print(stderr, "gorse fetch: {}: {} status {} ({} bytes){}{}\n", opts.url,
             NetLib::ResultCodeName(static_cast<NetLib::ResultCode>(rcode)), status, length, errorMsg.empty() ? "" : ": ",
             errorMsg);
  // The result code alone decides the exit status; the HTTP status is only reported.
  return rcode == static_cast<int>(NetLib::ResultCode::Succeeded) ? kExitOk : kExitFailure;
}

// The parser fills the options after this function has returned, so the returned lambda shares
// ownership to keep them alive until the command runs.
CommandRegistration reg{"fetch", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("fetch", "Run one request through the script-facing network path");
  auto opts = std::make_shared<FetchOptions>();
  cmd->add_option("URL", opts->url, "Logical or plain URL")->required();
  cmd->add_option("-o,--output", opts->output, "Write the body to this file (under the current directory)");
  cmd->add_option("--settings", opts->settings, "Settings file with the server table (NET_SERVER_TABLE)")->check(CLI::ExistingFile);
  cmd->add_option("--method", opts->method, "HTTP method")->capture_default_str();
  cmd->add_option("--timeout-ms", opts->timeoutMs, "Hard deadline of the request")->capture_default_str();
  cmd->add_option("--retries", opts->retries, "Retries on timeouts and errors")->capture_default_str();
  return [opts] { return RunFetch(*opts); };
}};

}  // namespace
