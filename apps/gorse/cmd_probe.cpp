// `gorse probe [--settings FILE]`: prints, as one JSON document, the device's network snapshot and,
// for every service of the configured server table, each mirror's addresses, a ping to it and the
// score that ping gave. For checking a game's servers from a device shell.
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
#include "net/ServerTable.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "netlib/RecordJson.h"

namespace {

using namespace gorse::cli;

struct ProbeOptions {
  std::string settings;
  std::string path = "/ping";
  uint32_t timeoutMs = 5000;
};

struct Probe {
  std::string service, base;
  std::unique_ptr<NetLib::HttpRequestCtx> req;
  NetLib::ResultCode rcode = NetLib::ResultCode::Unknown;
  std::string error;
  int status = 0;
};

std::string JoinPath(const std::string& base, const std::string& path) {
  std::string out = base;
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out + (path.empty() || path.front() != '/' ? "/" : "") + path;
}

int RunProbe(const ProbeOptions& opts) {
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) {
      fmt::print(stderr, "gorse probe: {}\n", error);
      return kExitUsage;
    }
  }
  // A table that was given but cannot be used stops the probe, as it stops the host: probing the
  // built-in table instead would answer about other servers than the ones asked for.
  std::string tableError;
  const std::optional<net::ServerTable> loaded = net::ServerTable::Load(&tableError);
  if (!loaded) {
    fmt::print(stderr, "gorse probe: {}\n", tableError);
    return kExitUsage;
  }
  const net::ServerTable& table = *loaded;
  const bool testMode = Settings::Instance().GetBool("IS_TEST_MODE", false);
  NetLib::NetworkClient client;
  std::vector<Probe> probes;
  for (const auto& e : table.services) {
    for (const std::string& base : table.ConfigsFor(e, testMode, table.defaultTestServer)) {
      Probe p;
      p.service = e.name.empty() ? e.url : e.name;
      p.base = base;
      p.req = std::make_unique<NetLib::HttpRequestCtx>();
      p.req->MessageId = probes.size() + 1;
      p.req->Url = JoinPath(base, opts.path);
      p.req->TimeoutMs = opts.timeoutMs;
      probes.push_back(std::move(p));
    }
  }
  client.Startup();
  size_t answered = 0;
  for (auto& p : probes) {
    p.req->Send();
  }
  // Every request is answered exactly once (by its deadline at the latest).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.timeoutMs * 3 + 2000);
  while (answered < probes.size() && std::chrono::steady_clock::now() < until) {
    client.HandleHttpResponse([&](NetLib::HttpResponseCtx& r) {
      for (auto& p : probes) {
        if (p.req.get() == r.ReqCtx) {
          p.rcode = r.Rcode;
          p.error = r.ErrorMsg;
          p.status = r.Status;
        }
      }
      ++answered;
      r.Release();
    });
    if (answered < probes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  client.Shutdown();
  client.HandleHttpResponse([](NetLib::HttpResponseCtx& r) { r.Release(); });

  // The thread has ended: the channel table may be read here.
  std::string out = "{\"Network\":" + NetLib::NetworkClient::GetNetworkConfig() + ",\"Endpoints\":[";
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    if (i) out.push_back(',');
    out += "{\"Service\":";
    NetLib::AppendJsonString(out, p.service);
    out += ",\"Base\":";
    NetLib::AppendJsonString(out, p.base);
    out += ",\"Addresses\":[";
    const NetLib::ChannelInfo* info = client.DnsCacher().TryAddChannel(p.req->Url);
    double score = 0;
    bool first = true;
    for (const NetLib::ChannelStatistic* s : info->Channels) {
      if (!first) out.push_back(',');
      first = false;
      NetLib::AppendJsonString(out, s->Ip.value_or(s->BaseUri.host));
      score = std::max(score, s->Score);
    }
    out += "],\"Result\":";
    NetLib::AppendJsonString(out, NetLib::ResultCodeName(p.rcode));
    out += ",\"Status\":" + std::to_string(p.status) + ",\"Error\":";
    NetLib::AppendJsonString(out, p.error);
    out += ",\"Score\":" + NetLib::GeneralNumber(score) + "}";
  }
  out += "]}";
  fmt::print("{}\n", out);
  return kExitOk;
}

CommandRegistration reg{"probe", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("probe", "Print the network snapshot and ping every configured server mirror (JSON)");
  auto opts = std::make_shared<ProbeOptions>();
  cmd->add_option("--settings", opts->settings, "Settings file with the server table (NET_SERVER_TABLE)")->check(CLI::ExistingFile);
  cmd->add_option("--path", opts->path, "Path pinged on every mirror")->capture_default_str();
  cmd->add_option("--timeout-ms", opts->timeoutMs, "Deadline of each ping")->capture_default_str();
  return [opts] { return RunProbe(*opts); };
}};

}  // namespace
