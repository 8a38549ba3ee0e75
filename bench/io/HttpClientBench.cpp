// io::HttpClient against a bare curl multi loop (curl_multi_perform + curl_multi_poll on the calling
// thread) on the same local server in the same run: keep-alive GET round trips of 1 KiB and 1 MiB
// downloads (read in 1200-byte blocks on our side). Prints ours/raw ratios after the runs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/io/HttpClient.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

// Built on the first call and then shared, so both sides of a comparison talk to the same server
// instance.
gorse::test::HttpTestServer& Server() {
  static gorse::test::HttpTestServer server;
  return server;
}

std::map<std::string, double>& NsPerOp() {
  static std::map<std::string, double> results;
  return results;
}

// The benchmark library may call a function several times with growing iteration counts. Each call
// overwrites its key, so main sees the last run's figure. For example, 2,000,000 ns over 100
// iterations is stored as 20,000 ns.
void Record(const std::string& name, benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
  if (state.iterations() > 0)
    NsPerOp()[name] = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
}

// One exchange driven from the callbacks, as the network library does, with one wait at the end.
class Fetcher {
 public:
  explicit Fetcher(io::HttpClient& client) : m_client(client) {}

  // Blocks until OnComplete has read the whole body. The request, m_bytes and m_done must be set
  // before BeginGetResponse, because callbacks may run on a pool thread before the wait begins.
  std::size_t Fetch(const std::string& url) {
    m_request = m_client.CreateRequest("GET", url);
    m_bytes = 0;
    m_done = false;
    m_request->BeginGetResponse(m_callback, nullptr);
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_done; });
    m_request.reset();
    return m_bytes;
  }

 private:
  // Serves both kinds of completion: a null m_response means the headers have just arrived,
  // otherwise a block has. Finish must therefore clear m_response, or the next Fetch would take
  // its headers for a read.
  void OnComplete(io::AsyncResult* result) {
    // Keep reading while reads complete synchronously, without recursion.
    for (;;) {
      std::size_t n = 0;
      try {
        if (!m_response) {
          m_response = m_request->EndGetResponse(result);
        } else {
          n = m_request->EndRead(result);
          // A read of zero bytes marks the end of the body. 1 MiB in 1200-byte blocks takes at
          // least 874 reads before it.
          if (n == 0) return Finish();
          m_bytes += n;
        }
      } catch (const io::HttpException& e) {
        std::fprintf(stderr, "bench request failed: %s\n", e.what());
        // Nothing else would set m_done after a failure, so Fetch would wait forever.
        std::abort();
      }
      m_sync = true;
      m_syncResult = nullptr;
      io::AsyncResult* next = m_request->BeginRead(m_block, m_syncCallback, nullptr);
      m_sync = false;
      if (m_syncResult != next) return;  // completes later on the pool; OnComplete runs again
      result = next;
    }
  }
  // Lets go of the response before waking Fetch, which then frees the request. Notifying under the
  // lock keeps Fetch from returning, and the Fetcher from being destroyed, while m_cv is still in
  // use.
  void Finish() {
    m_response.reset();
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_cv.notify_one();
  }

  io::HttpClient& m_client;
  std::unique_ptr<io::HttpRequest> m_request;
  std::shared_ptr<const io::HttpResponse> m_response;
  std::vector<uint8_t> m_block = std::vector<uint8_t>(1200);
  std::size_t m_bytes = 0;
  bool m_sync = false;
  io::AsyncResult* m_syncResult = nullptr;
  // Captures this, so the object must stay at one address; the mutex member already rules out
  // copying and moving.
  io::AsyncCallback m_callback = [this](io::AsyncResult* r) { OnComplete(r); };
  io::AsyncCallback m_syncCallback = [this](io::AsyncResult* r) {
    if (m_sync) m_syncResult = r;
    else OnComplete(r);
  };
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
};

void BM_Get_Ours(benchmark::State& state, const std::string& path, const std::string& key) {
  io::IoPool pool(std::getenv("IO_THREADS") ? std::atoi(std::getenv("IO_THREADS")) : 2);
  io::HttpClientOptions options;
  if (const char* buffer = std::getenv("IO_BUFFER")) options.receiveBufferBytes = std::strtoul(buffer, nullptr, 10);
  // Declared after the pool and before the fetcher, so destruction runs fetcher, client, pool, and
  // no reference outlives its target.
  io::HttpClient client(pool, options);
  Fetcher fetcher(client);
  std::string url = Server().Url(path);
  fetcher.Fetch(url);  // warm the connection
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(fetcher.Fetch(url));
  Record(key, state, std::chrono::steady_clock::now() - start);
  // The extra one is the warm-up fetch, which went through the same client.
  state.counters["pauses/op"] = static_cast<double>(client.Stats().bodyPauses) / static_cast<double>(state.iterations() + 1);
}

size_t Discard(char*, size_t size, size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  // curl treats any count other than the one it passed in as a write error and ends the transfer.
  return size * count;
}

void BM_Get_Raw(benchmark::State& state, const std::string& path, const std::string& key) {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  std::string url = Server().Url(path);
  std::size_t total = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // Adds and removes the same easy handle each time; the multi handle keeps the connection, so
  // later rounds reuse it.
  auto once = [&] {
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    // Results must be read before the handle is removed, since removal discards its pending
    // message.
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) std::abort();
    curl_multi_remove_handle(multi, easy);
  };
  // Opens the connection outside the timed part, matching the warm-up fetch on our side.
  once();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(total);
  }
  Record(key, state, std::chrono::steady_clock::now() - start);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
}

// Wall time is used because our side also works on pool threads, which the calling thread's CPU
// time would miss. The last argument must match the keys main builds.
BENCHMARK_CAPTURE(BM_Get_Ours, 1KiB, std::string("/bytes/1024"), std::string("ours/1KiB"))->UseRealTime();
BENCHMARK_CAPTURE(BM_Get_Raw, 1KiB, std::string("/bytes/1024"), std::string("raw/1KiB"))->UseRealTime();
BENCHMARK_CAPTURE(BM_Get_Ours, 1MiB, std::string("/bytes/1048576"), std::string("ours/1MiB"))->UseRealTime();
BENCHMARK_CAPTURE(BM_Get_Raw, 1MiB, std::string("/bytes/1048576"), std::string("raw/1MiB"))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& r = NsPerOp();
  for (const char* size : {"1KiB", "1MiB"}) {
    std::string ours = std::string("ours/") + size, raw = std::string("raw/") + size;
    // A benchmark filter can leave out one side, and then no ratio is printed for that size.
    if (r.count(ours) && r.count(raw))
      std::printf("ratio io::HttpClient / bare curl multi, GET %s keep-alive: %.2f\n", size, r[ours] / r[raw]);
  }
  return 0;
}
