// `gorse serve DIR [--port P] [--tls CERT KEY]`: serves built content on 127.0.0.1 for
// development and tests (byte ranges, ETags, keep-alive), until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "platform/catalog/server/ContentServer.h"

namespace {

struct ServeOptions {
  std::string dir;
  int port = 0;
  std::vector<std::string> tls;
};

int RunServe(const ServeOptions& opts) {
  using namespace gorse::cli;
  std::error_code ec;
  if (!std::filesystem::is_directory(opts.dir, ec)) {
    fmt::print(stderr, "gorse serve: {}: not a directory\n", opts.dir);
    return kExitUsage;
  }
  catalog::ContentServerOptions o{opts.dir, opts.port, "", "", false};
  if (opts.tls.size() == 2) {
    o.certFile = opts.tls[0];
    o.keyFile = opts.tls[1];
  }
  // Signals are taken by sigwait below, so they are blocked before the server threads start
  // (threads inherit the mask) and the server shuts down in order on Ctrl-C or SIGTERM.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  catalog::ContentServer server(o);
  std::string error;
  if (!server.Start(&error)) {
    fmt::print(stderr, "gorse serve: {}\n", error);
    return kExitFailure;
  }
  fmt::print("serving {} on {}\n", opts.dir, server.Url());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server.Stop();
  fmt::print("stopped on signal {}\n", sig);
  return sig == SIGINT ? 130 : 143;
}

gorse::cli::CommandRegistration registration{"serve", [](CLI::App& app) {
  auto opts = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand("serve", "Serve built content on 127.0.0.1 (Range, ETag, keep-alive) until SIGINT or SIGTERM");
  cmd->add_option("DIR", opts->dir, "Directory to serve (e.g. a pack output's content/)")->required();
  cmd->add_option("--port", opts->port, "Port (0: any free port, printed)")->check(CLI::Range(0, 65535));
  cmd->add_option("--tls", opts->tls, "Certificate and key files (PEM) for HTTPS")->expected(2);
  return [opts] { return RunServe(*opts); };
}};

}  // namespace
