// HTTP through the network client against a bare curl-multi loop on the same local server (run in a
// child process so its memory and CPU are not ours): keep-alive GET round trips, CPU time per GET
// (split into the network thread's and the caller's) and sleeps per GET with 1, 4 and 16 in flight,
// CPU used by an idle running client over one second, and a 200 MB download through WriteCallback
// against bare curl's in alternating rounds, with peak RSS before and after.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlib/BareCurlGet.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

constexpr size_t kBigBody = 200u * 1024 * 1024;

// The server lives in a forked child made before any thread of ours exists.
struct ChildServer {
  pid_t pid = -1;
  int port = 0;
  int keepAliveFd = -1;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

ChildServer& Server() {
  static ChildServer server;
  return server;
}

void StartChildServer() {
  int portPipe[2], lifePipe[2];
  if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(portPipe[0]);
    close(lifePipe[1]);
    gorse::test::HttpTestServer server;
    server.Route("/big", gorse::test::TestReply::Ok(std::string(kBigBody, 'x')));
    const int port = server.Port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
    char c;
    while (read(lifePipe[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(portPipe[1]);
  close(lifePipe[0]);
  ChildServer& s = Server();
  s.pid = pid;
  if (read(portPipe[0], &s.port, sizeof s.port) != sizeof s.port) std::abort();
  close(portPipe[0]);
  s.keepAliveFd = lifePipe[1];
}

void StopChildServer() {
  ChildServer& s = Server();
  if (s.keepAliveFd >= 0) close(s.keepAliveFd);
  if (s.pid > 0) waitpid(s.pid, nullptr, 0);
}

// CPU time (user + system) of every thread of this process so far, in microseconds.
double ProcessCpuUs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// Calls fn with the /proc/<process>/task/<tid> path of each thread of `process` ("self" or a pid)
// named `name` (every thread when `name` is empty).
template <class Fn>
void ForEachThreadNamed(const std::string& process, const std::string& name, Fn&& fn) {
  const std::string tasks = "/proc/" + process + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = tasks + "/" + e->d_name;
    std::string comm;
    if (!name.empty()) std::getline(std::ifstream(base + "/comm"), comm);
    if (comm == name) fn(base);
  }
  closedir(dir);
}

// CPU time of this process's threads named `name` so far, in microseconds (the kernel's per-task
// run time, nanosecond resolution).
double ThreadsCpuUs(const std::string& name) {
  double total = 0;
  ForEachThreadNamed("self", name, [&](const std::string& base) {
    double runNs = 0;
    std::ifstream(base + "/schedstat") >> runNs;
    total += runNs / 1000;
  });
  return total;
}

// Times the threads named `name` of `process` went to sleep so far (the kernel's voluntary context
// switches): each is a wake-up somebody paid for later.
double ThreadsSleeps(const std::string& name, const std::string& process = "self") {
  double total = 0;
  ForEachThreadNamed(process, name, [&](const std::string& base) {
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atof(line.c_str() + 24);
    }
  });
  return total;
}

// The server's sleeps: each one a wake-up that the side sending it a request pays for.
double ServerSleeps() { return ThreadsSleeps("", std::to_string(Server().pid)); }

double CallerSleeps() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_nvcsw);
}

double CallerCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1000;
}

struct Run {
  double nsPerRequest = 0;
  double cpuUsPerRequest = 0;
  double networkThreadCpuUs = 0;  // of the client's runs: where the CPU time went, per request
  double callerCpuUs = 0;
  double sleeps = 0;               // per request: the bare loop's, or the network thread's
  double callerSleeps = 0;         // per request, the client's caller
  double serverSleeps = 0;         // per request, every thread of the server's process
};

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The same GETs with curl's multi interface and nothing else: `width` easy handles kept busy, each
// doing the HTTP work a request through the client does (see BareCurlGet.h).
Run BareCurl(int width, int requests, const std::string& url) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
  std::vector<CURL*> easies;
  std::vector<curl_slist*> headerLists;
  std::vector<bench_http::BareResponse> responses(static_cast<size_t>(width));
  for (int i = 0; i < width; ++i) {
    CURL* e = curl_easy_init();
    headerLists.push_back(bench_http::ConfigureLikeClient(e, url, responses[static_cast<size_t>(i)]));
    curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(&responses[static_cast<size_t>(i)]));
    easies.push_back(e);
  }
  int started = 0, done = 0;
  const double cpu0 = ProcessCpuUs(), sleeps0 = CallerSleeps(), server0 = ServerSleeps();
  const auto start = std::chrono::steady_clock::now();
  for (CURL* e : easies) {
    curl_multi_add_handle(multi, e);
    ++started;
  }
  while (done < requests) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      if (m->data.result != CURLE_OK) std::abort();
      ++done;
      CURL* e = m->easy_handle;
      curl_multi_remove_handle(multi, e);
      void* response = nullptr;
      curl_easy_getinfo(e, CURLINFO_PRIVATE, &response);
      static_cast<bench_http::BareResponse*>(response)->Clear();
      if (started < requests) {
        curl_multi_add_handle(multi, e);
        ++started;
      }
    }
    if (done < requests) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const auto end = std::chrono::steady_clock::now();
  const double cpu1 = ProcessCpuUs();
  for (CURL* e : easies) curl_easy_cleanup(e);
  for (curl_slist* l : headerLists) curl_slist_free_all(l);
  curl_multi_cleanup(multi);
  const double sleeps1 = CallerSleeps(), server1 = ServerSleeps();
  Run run{std::chrono::duration<double, std::nano>(end - start).count() / requests, (cpu1 - cpu0) / requests};
  run.sleeps = (sleeps1 - sleeps0) / requests;
  run.serverSleeps = (server1 - server0) / requests;
  return run;
}

// The caller drains answers as a host with nothing else to do would: it sleeps until one is queued.
Run ThroughClient(NetLib::NetworkClient& client, int width, int requests, const std::string& url) {
  std::vector<std::unique_ptr<NetLib::HttpRequestCtx>> reqs;
  for (int i = 0; i < width; ++i) {
    auto r = std::make_unique<NetLib::HttpRequestCtx>();
    r->Url = url;
    r->MessageId = static_cast<uint64_t>(i + 1);
    reqs.push_back(std::move(r));
  }
  int started = 0, done = 0;
  const double cpu0 = ProcessCpuUs(), net0 = ThreadsCpuUs("Network Thread"), caller0 = CallerCpuUs();
  const double netSleeps0 = ThreadsSleeps("Network Thread"), callerSleeps0 = CallerSleeps(), server0 = ServerSleeps();
  const auto start = std::chrono::steady_clock::now();
  for (auto& r : reqs) {
    r->Send();
    ++started;
  }
  while (done < requests) {
    client.WaitHttpResponse(std::chrono::milliseconds(100));
    client.HandleHttpResponse([&](NetLib::HttpResponseCtx& resp) {
      ++done;
      NetLib::HttpRequestCtx* req = resp.ReqCtx;
      if (resp.Rcode != NetLib::ResultCode::Succeeded) std::abort();
      resp.Release();
      if (started < requests) {
        req->Send();
        ++started;
      }
    });
  }
  const auto end = std::chrono::steady_clock::now();
  const double cpu1 = ProcessCpuUs(), net1 = ThreadsCpuUs("Network Thread"), caller1 = CallerCpuUs();
  const double netSleeps1 = ThreadsSleeps("Network Thread"), callerSleeps1 = CallerSleeps(), server1 = ServerSleeps();
  return {std::chrono::duration<double, std::nano>(end - start).count() / requests, (cpu1 - cpu0) / requests,
          (net1 - net0) / requests, (caller1 - caller0) / requests, (netSleeps1 - netSleeps0) / requests,
          (callerSleeps1 - callerSleeps0) / requests, (server1 - server0) / requests};
}

void BM_KeepAliveGet(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  constexpr int kRequests = 2000;
  const std::string url = Server().Url("/bytes/100");
  NetLib::NetworkClient client;
  client.Startup();
  ThroughClient(client, width, 200, url);  // warm up connections
  BareCurl(width, 200, url);
  double ours = 0, bare = 0, oursCpu = 0, bareCpu = 0, netCpu = 0, callerCpu = 0;
  double netSleeps = 0, callerSleeps = 0, bareSleeps = 0, netServerSleeps = 0, bareServerSleeps = 0;
  int rounds = 0;
  for (auto _ : state) {
    // Alternating in one run, so both see the same machine load.
    const Run o = ThroughClient(client, width, kRequests, url);
    const Run b = BareCurl(width, kRequests, url);
    state.SetIterationTime(o.nsPerRequest * kRequests / 1e9);
    ours += o.nsPerRequest;
    bare += b.nsPerRequest;
    oursCpu += o.cpuUsPerRequest;
    bareCpu += b.cpuUsPerRequest;
    netCpu += o.networkThreadCpuUs;
    callerCpu += o.callerCpuUs;
    netSleeps += o.sleeps;
    callerSleeps += o.callerSleeps;
    bareSleeps += b.sleeps;
    netServerSleeps += o.serverSleeps;
    bareServerSleeps += b.serverSleeps;
    ++rounds;
  }
  state.counters["connections_opened"] = static_cast<double>(client.Http().Stats().connectionsOpened);
  client.Shutdown();
  state.counters["netlib_us_per_get"] = ours / rounds / 1000;
  state.counters["bare_curl_us_per_get"] = bare / rounds / 1000;
  state.counters["ratio"] = ours / bare;
  state.counters["netlib_cpu_us_per_get"] = oursCpu / rounds;
  state.counters["bare_curl_cpu_us_per_get"] = bareCpu / rounds;
  state.counters["cpu_ratio"] = oursCpu / bareCpu;
  state.counters["netlib_network_thread_cpu_us_per_get"] = netCpu / rounds;
  state.counters["netlib_caller_cpu_us_per_get"] = callerCpu / rounds;
  // Sleeps per GET (voluntary context switches): every one is a wake-up, which on a VM whose idle
  // CPUs halt costs tens of microseconds and CPU on both sides.
  state.counters["netlib_network_thread_sleeps_per_get"] = netSleeps / rounds;
  state.counters["netlib_caller_sleeps_per_get"] = callerSleeps / rounds;
  state.counters["bare_curl_sleeps_per_get"] = bareSleeps / rounds;
  state.counters["netlib_server_sleeps_per_get"] = netServerSleeps / rounds;
  state.counters["bare_curl_server_sleeps_per_get"] = bareServerSleeps / rounds;
}
BENCHMARK(BM_KeepAliveGet)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A running client with nothing to do must not use the CPU: its thread sleeps in its wait and
// wakes once a second for the periodic check.
void BM_IdleClientCpu(benchmark::State& state) {
  NetLib::NetworkClient client;
  client.Startup();
  ThroughClient(client, 1, 10, Server().Url("/bytes/100"));  // a kept-alive connection stays open
  double used = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuUs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    used += ProcessCpuUs() - cpu0;
  }
  client.Shutdown();
  state.counters["idle_cpu_us_per_s"] = used / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleClientCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

size_t CountBytes(char*, size_t size, size_t n, void* total) {
  *static_cast<int64_t*>(total) += static_cast<int64_t>(size * n);
  return size * n;
}

double BareCurlDownloadSeconds() {
  int64_t bytes = 0;
  CURL* e = curl_easy_init();
  const std::string url = Server().Url("/big");
  bench_http::BareResponse response;
  curl_slist* headers = bench_http::ConfigureLikeClient(e, url, response);
  // The body is counted, not kept: the client's side hands it to a WriteCallback that counts too.
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CountBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &bytes);
  const auto start = std::chrono::steady_clock::now();
  if (curl_easy_perform(e) != CURLE_OK || bytes != static_cast<int64_t>(kBigBody)) std::abort();
  const auto end = std::chrono::steady_clock::now();
  curl_easy_cleanup(e);
  curl_slist_free_all(headers);
  return std::chrono::duration<double>(end - start).count();
}

double ClientDownloadSeconds() {
  NetLib::HttpRequestCtx req;
  req.MessageId = 1;
  req.Url = Server().Url("/big");
  std::atomic<int64_t> bytes{0};
  req.WriteCallback = [&](std::unique_ptr<NetLib::BufferBlock> b) {
    if (b) bytes.fetch_add(b->Bytes, std::memory_order_relaxed);
  };
  const auto start = std::chrono::steady_clock::now();
  auto waiter = req.WaitResponse();
  waiter->Wait();
  const auto end = std::chrono::steady_clock::now();
  NetLib::HttpResponseCtx* resp = waiter->TakeResponse();
  if (resp->Rcode != NetLib::ResultCode::Succeeded || bytes.load() != static_cast<int64_t>(kBigBody)) std::abort();
  resp->Release();
  return std::chrono::duration<double>(end - start).count();
}

// Rounds alternate between the two, so both see the same machine load; the ratio is of the summed
// times (throughput over every round).
void BM_Download200MBThroughWriteCallback(benchmark::State& state) {
  NetLib::NetworkClient client;
  client.Startup();
  const long rssBefore = PeakRssKb();
  double ours = 0, bare = 0;
  for (auto _ : state) {
    const double o = ClientDownloadSeconds();
    bare += BareCurlDownloadSeconds();
    ours += o;
    state.SetIterationTime(o);
  }
  client.Shutdown();
  const long rssAfter = PeakRssKb();
  const double mb = static_cast<double>(kBigBody) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(kBigBody) * state.iterations());
  state.counters["netlib_MB_per_s"] = mb / ours;
  state.counters["bare_curl_MB_per_s"] = mb / bare;
  state.counters["throughput_ratio"] = bare / ours;
  state.counters["peak_rss_before_MB"] = rssBefore / 1024.0;
  state.counters["peak_rss_after_MB"] = rssAfter / 1024.0;
  state.counters["peak_rss_growth_MB"] = (rssAfter - rssBefore) / 1024.0;
}
BENCHMARK(BM_Download200MBThroughWriteCallback)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  StartChildServer();  // before any thread exists
  curl_global_init(CURL_GLOBAL_DEFAULT);
  engine::Log::SetConsoleOutput(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  StopChildServer();
  return 0;
}
