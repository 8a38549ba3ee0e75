// HTTP through the network client against a bare curl-multi loop on the same local server (run in a
// child process so its memory is not ours): keep-alive GET round trips with 1 and 4 in flight, and
// a 100 MB download through WriteCallback with peak RSS before and after.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "netlib/HttpAsyncResult.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

constexpr size_t kBigBody = 100u * 1024 * 1024;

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

long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// The same GETs with curl's multi interface and nothing else: `width` easy handles kept busy.
double BareCurlNsPerRequest(int width, int requests, const std::string& url) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
  std::vector<CURL*> easies;
  for (int i = 0; i < width; ++i) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    easies.push_back(e);
  }
  int started = 0, done = 0;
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
      ++done;
      curl_multi_remove_handle(multi, m->easy_handle);
      if (started < requests) {
        curl_multi_add_handle(multi, m->easy_handle);
        ++started;
      }
    }
    if (done < requests) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const auto end = std::chrono::steady_clock::now();
  for (CURL* e : easies) curl_easy_cleanup(e);
  curl_multi_cleanup(multi);
  return std::chrono::duration<double, std::nano>(end - start).count() / requests;
}

double ClientNsPerRequest(NetLib::NetworkClient& client, int width, int requests, const std::string& url) {
  std::vector<std::unique_ptr<NetLib::HttpRequestCtx>> reqs;
  for (int i = 0; i < width; ++i) {
    auto r = std::make_unique<NetLib::HttpRequestCtx>();
    r->Url = url;
    r->MessageId = static_cast<uint64_t>(i + 1);
    reqs.push_back(std::move(r));
  }
  int started = 0, done = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& r : reqs) {
    r->Send();
    ++started;
  }
  while (done < requests) {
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
  return std::chrono::duration<double, std::nano>(end - start).count() / requests;
}

// The platform HTTP client alone, driven by a plain callback chain (no network thread, no records):
// shows how much of the difference to bare curl is the platform layer's own thread hand-offs.
struct RawExchange {
  io::HttpClient* http;
  std::string url;
  std::unique_ptr<io::HttpRequest> req, prev;  // prev: the finished one, released outside its callback
  uint8_t buf[1200];
  std::atomic<int>* done;
  io::AsyncCallback onHeaders, onRead;
  void Start() {
    prev = std::move(req);
    req = http->CreateRequest("GET", url);
    req->BeginGetResponse(onHeaders, nullptr);
  }
};

double RawIoNsPerRequest(io::HttpClient& http, int width, int requests, const std::string& url) {
  std::atomic<int> done{0}, started{0};
  std::vector<std::unique_ptr<RawExchange>> ex;
  for (int i = 0; i < width; ++i) {
    auto e = std::make_unique<RawExchange>();
    RawExchange* p = e.get();
    e->http = &http;
    e->url = url;
    e->done = &done;
    e->onRead = [p, &started, requests](io::AsyncResult* ar) {
      if (p->req->EndRead(ar) > 0) {
        p->req->BeginRead(p->buf, p->onRead, nullptr);
        return;
      }
      p->req->CloseResponse();
      p->done->fetch_add(1);
      int s = started.load();
      while (s < requests && !started.compare_exchange_weak(s, s + 1)) {
      }
      if (s < requests) p->Start();
    };
    e->onHeaders = [p](io::AsyncResult* ar) {
      p->req->EndGetResponse(ar);
      p->req->BeginRead(p->buf, p->onRead, nullptr);
    };
    ex.push_back(std::move(e));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& e : ex) {
    started.fetch_add(1);
    e->Start();
  }
  while (done.load() < requests) std::this_thread::yield();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / requests;
}

void BM_KeepAliveGet(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  constexpr int kRequests = 2000;
  const std::string url = Server().Url("/bytes/100");
  NetLib::NetworkClientOptions options;
  if (const char* threads = std::getenv("IO_THREADS")) options.ioThreads = static_cast<unsigned>(std::atoi(threads));
  NetLib::NetworkClient client(options);
  client.Startup();
  ClientNsPerRequest(client, width, 200, url);  // warm up connections
  BareCurlNsPerRequest(width, 200, url);
  double ours = 0, bare = 0, raw = 0;
  int rounds = 0;
  for (auto _ : state) {
    const double o = ClientNsPerRequest(client, width, kRequests, url);
    const double b = BareCurlNsPerRequest(width, kRequests, url);
    const double r = RawIoNsPerRequest(client.Http(), width, kRequests, url);
    state.SetIterationTime(o * kRequests / 1e9);
    ours += o;
    bare += b;
    raw += r;
    ++rounds;
  }
  state.counters["connections_opened"] = static_cast<double>(client.Http().Stats().connectionsOpened);
  client.Shutdown();
  state.counters["platform_io_us_per_get"] = raw / rounds / 1000;
  state.counters["ratio_vs_platform_io"] = ours / raw;
  state.counters["netlib_us_per_get"] = ours / rounds / 1000;
  state.counters["bare_curl_us_per_get"] = bare / rounds / 1000;
  state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_KeepAliveGet)->Arg(1)->Arg(4)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Download100MBThroughWriteCallback(benchmark::State& state) {
  NetLib::NetworkClient client;
  client.Startup();
  const long rssBefore = PeakRssKb();
  int64_t received = 0;
  for (auto _ : state) {
    NetLib::HttpRequestCtx req;
    req.MessageId = 1;
    req.Url = Server().Url("/big");
    std::atomic<int64_t> bytes{0};
    req.WriteCallback = [&](std::unique_ptr<NetLib::BufferBlock> b) {
      if (b) bytes.fetch_add(b->Bytes, std::memory_order_relaxed);
    };
    auto waiter = req.WaitResponse();
    waiter->Wait();
    NetLib::HttpResponseCtx* resp = waiter->TakeResponse();
    if (resp->Rcode != NetLib::ResultCode::Succeeded || bytes.load() != static_cast<int64_t>(kBigBody)) std::abort();
    received += bytes.load();
    resp->Release();
  }
  client.Shutdown();
  const long rssAfter = PeakRssKb();
  state.SetBytesProcessed(received);
  state.counters["peak_rss_before_MB"] = rssBefore / 1024.0;
  state.counters["peak_rss_after_MB"] = rssAfter / 1024.0;
  state.counters["peak_rss_growth_MB"] = (rssAfter - rssBefore) / 1024.0;
}
BENCHMARK(BM_Download100MBThroughWriteCallback)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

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
