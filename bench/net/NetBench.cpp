// Keep-alive GETs at 1, 8 and 64 in flight, three ways in alternating rounds of one run: from a Lua
// script through NetLibManager (per-frame delivery to script callbacks), through the bare network
// client, and with bare curl multi. Reports requests/s and p50/p99 latency (medians over the rounds)
// and the script path's p50 against curl's (goal: at most 1.5) and the client's. The mean latency is
// reported too: with more requests in flight than connections, curl hands a freed connection to
// the handle re-added last, so a few handles cycle fast while the rest wait (low p50, huge p99);
// the client serves its queue in order. The means compare the two schedules' real cost.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlib/BareCurlGet.h"
#include "lua/ExportList.h"
#include "net/NetLibManager.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/script/LuaEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 3000;

gorse::test::HttpTestServer& Server() {
  static auto* s = [] {
    auto* server = new gorse::test::HttpTestServer();
    server->Route("/api", gorse::test::TestReply::Ok(std::string(100, 'x')));
    return server;
  }();
  return *s;
}

struct Result {
  double perSecond = 0, p50 = 0, p99 = 0, mean = 0;
};
Result Summarise(std::vector<double> latUs, double seconds) {
  std::sort(latUs.begin(), latUs.end());
  Result r;
  r.perSecond = static_cast<double>(latUs.size()) / seconds;
  r.p50 = latUs[latUs.size() / 2];
  r.p99 = latUs[std::min(latUs.size() - 1, latUs.size() * 99 / 100)];
  double sum = 0;
  for (double l : latUs) sum += l;
  r.mean = sum / static_cast<double>(latUs.size());
  return r;
}

// Each easy handle does the HTTP work of a request through the client (see BareCurlGet.h).
Result BareCurl(int width) {
  const std::string url = Server().Url("/api");
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
  std::map<CURL*, Clock::time_point> sentAt;
  std::vector<curl_slist*> headerLists;
  std::vector<bench_http::BareResponse> responses(static_cast<size_t>(width));
  std::vector<double> lat;
  int started = 0;
  for (int i = 0; i < width; ++i) {
    CURL* e = curl_easy_init();
    headerLists.push_back(bench_http::ConfigureLikeClient(e, url, responses[static_cast<size_t>(i)]));
    curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(&responses[static_cast<size_t>(i)]));
    sentAt[e] = Clock::now();
    curl_multi_add_handle(multi, e);
    ++started;
  }
  const auto start = Clock::now();
  while (static_cast<int>(lat.size()) < kRequests) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      if (m->data.result != CURLE_OK) std::abort();
      const auto now = Clock::now();
      lat.push_back(std::chrono::duration<double, std::micro>(now - sentAt[m->easy_handle]).count());
      curl_multi_remove_handle(multi, m->easy_handle);
      void* response = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &response);
      static_cast<bench_http::BareResponse*>(response)->Clear();
      if (started < kRequests) {
        sentAt[m->easy_handle] = now;
        curl_multi_add_handle(multi, m->easy_handle);
        ++started;
      }
    }
    if (static_cast<int>(lat.size()) < kRequests) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& [e, t] : sentAt) curl_easy_cleanup(e);
  for (curl_slist* l : headerLists) curl_slist_free_all(l);
  curl_multi_cleanup(multi);
  return Summarise(std::move(lat), seconds);
}

Result BareClient(int width) {
  NetLib::NetworkClientOptions o;
  o.resolver = nullptr;
  NetLib::NetworkClient client(o);
  client.Startup();
  const std::string url = Server().Url("/api");
  std::vector<std::unique_ptr<NetLib::HttpRequestCtx>> reqs;
  std::map<const NetLib::HttpRequestCtx*, Clock::time_point> sentAt;
  int started = 0;
  std::vector<double> lat;
  const auto start = Clock::now();
  for (int i = 0; i < width; ++i) {
    auto r = std::make_unique<NetLib::HttpRequestCtx>();
    r->Url = url;
    r->MessageId = static_cast<uint64_t>(i + 1);
    sentAt[r.get()] = Clock::now();
    r->Send();
    ++started;
    reqs.push_back(std::move(r));
  }
  while (static_cast<int>(lat.size()) < kRequests) {
    client.HandleHttpResponse([&](NetLib::HttpResponseCtx& resp) {
      NetLib::HttpRequestCtx* req = resp.ReqCtx;
      const auto now = Clock::now();
      lat.push_back(std::chrono::duration<double, std::micro>(now - sentAt[req]).count());
      resp.Release();
      if (started < kRequests) {
        sentAt[req] = now;
        req->Send();
        ++started;
      }
    });
    std::this_thread::yield();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  client.Shutdown();
  return Summarise(std::move(lat), seconds);
}

int NowUs(lua_State* L) {
  lua_pushnumber(L, std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count());
  return 1;
}

// The game script: keeps `width` requests in flight, each callback sending the next one.
constexpr const char* kScript = R"(
local m = NetLibManager.Instance
lat, started, total = {}, 0, 0
local function send()
  started = started + 1
  local req = m:CreateHttpRequest("http://logic.bench.invalid/api", "GET", 10000)
  local t0 = now_us()
  req:SetCallback(function(resp)
    lat[#lat + 1] = now_us() - t0
    if started < total then send() end
    return true
  end)
  req:Send()
end
function run(width, n)
  lat, started, total = {}, 0, n
  for _ = 1, width do send() end
end
)";

Result ScriptPath(int width) {
  gorse::test::TempDir dir;
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  net::NetLibManagerOptions o;
  o.table.services = {{"logic", "http://logic.bench.invalid/", {Server().BaseUrl() + "/"}, {}}};
  o.table.pings.clear();
  o.watchNetwork = false;
  o.idReserve = 100000;
  o.client.resolver = nullptr;
  auto manager = net::NetLibManager::Create(o);
  script::LuaEnv env;
  env.Install(lua::ExportList());
  lua_pushcfunction(env.State(), NowUs);
  lua_setglobal(env.State(), "now_us");
  env.DoString(kScript, "bench");
  const auto start = Clock::now();
  env.DoString("run(" + std::to_string(width) + ", " + std::to_string(kRequests) + ")", "bench");
  auto g = env.Globals();
  // How many answers the script has timed so far, read without running Lua code: the frame loop
  // is the harness's, and compiling a chunk per frame would be counted against the script path.
  lua_State* L = env.State();
  auto answered = [L] {
    lua_getglobal(L, "lat");
    const auto n = static_cast<int64_t>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return n;
  };
  // The frame loop: deliver, then let the other threads run (a game's frame would sleep here).
  while (answered() < kRequests) {
    manager->Update();
    std::this_thread::yield();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  env.DoString("for i, v in ipairs(lat) do _G['__l' .. i] = v end", "bench");
  std::vector<double> lat;
  for (int i = 1; i <= kRequests; ++i) lat.push_back(g.Get<double>("__l" + std::to_string(i)).value_or(0));
  manager->Destroy();
  manager.reset();
  engine::PlayerPrefs::Close();
  return Summarise(std::move(lat), seconds);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The three paths in alternating rounds, so that all see the same machine load; medians over the
// rounds, and the ratios of those medians.
void BM_ScriptVsClientVsCurl(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  std::vector<double> curlP50, curlP99, curlRate, clientP50, clientP99, clientRate, scriptP50, scriptP99, scriptRate;
  std::vector<double> curlMean, clientMean, scriptMean;
  for (auto _ : state) {
    const Result c = BareCurl(width);
    const Result n = BareClient(width);
    const Result l = ScriptPath(width);
    curlP50.push_back(c.p50);
    curlP99.push_back(c.p99);
    curlRate.push_back(c.perSecond);
    clientP50.push_back(n.p50);
    clientP99.push_back(n.p99);
    clientRate.push_back(n.perSecond);
    scriptP50.push_back(l.p50);
    scriptP99.push_back(l.p99);
    scriptRate.push_back(l.perSecond);
    curlMean.push_back(c.mean);
    clientMean.push_back(n.mean);
    scriptMean.push_back(l.mean);
  }
  state.counters["curl_p50_us"] = Median(curlP50);
  state.counters["curl_p99_us"] = Median(curlP99);
  state.counters["curl_req_per_s"] = Median(curlRate);
  state.counters["client_p50_us"] = Median(clientP50);
  state.counters["client_p99_us"] = Median(clientP99);
  state.counters["client_req_per_s"] = Median(clientRate);
  state.counters["script_p50_us"] = Median(scriptP50);
  state.counters["script_p99_us"] = Median(scriptP99);
  state.counters["script_req_per_s"] = Median(scriptRate);
  state.counters["client_p50_vs_curl"] = Median(clientP50) / Median(curlP50);
  state.counters["script_p50_vs_client"] = Median(scriptP50) / Median(clientP50);
  state.counters["script_p50_vs_curl"] = Median(scriptP50) / Median(curlP50);
  state.counters["curl_mean_us"] = Median(curlMean);
  state.counters["client_mean_us"] = Median(clientMean);
  state.counters["script_mean_us"] = Median(scriptMean);
  state.counters["script_mean_vs_curl"] = Median(scriptMean) / Median(curlMean);
}

}  // namespace

BENCHMARK(BM_ScriptVsClientVsCurl)->Arg(1)->Arg(8)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
