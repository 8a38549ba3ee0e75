// The content system against the raw path underneath, in one run: 1 000 small text assets from
// a local bundle vs the same bytes from plain files; catalogue load of 10 000 entries (time and
// allocations); a 4-bundle parallel download vs `curl --parallel` from the same content server.
// The Ratio counters print ours / raw.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/catalog/Catalog.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/ContentWriter.h"
#include "platform/catalog/server/ContentServer.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"

// Allocation counting for the catalogue benchmark. GCC pairs its inlined view of the builtin
// operator new with these frees and warns; both sides here are malloc/free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> g_allocations{0};
// Counts each call and then allocates with malloc. A request for 0 bytes asks for 1, because
// malloc(0) may return null, which would be taken for exhausted memory here. The count is relaxed
// because it orders no other data.
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so both forms hand malloc's memory back to free.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// Seconds per iteration of each raw run, by comparison name. Report fills it from the raw
// benchmark and reads it for ours, so the raw one has to run first in the same process.
std::map<std::string, double>& Baselines() {
  static std::map<std::string, double> b;
  return b;
}

// Turns the total into seconds per iteration. A raw run stores that as the baseline; ours divides
// by it, so 3 ms against a stored 2 ms gives a Ratio of 1.5. With no baseline, for example when a
// filter left the raw benchmark out, the counter is omitted.
void Report(benchmark::State& state, const std::string& name, bool raw, std::chrono::steady_clock::duration total) {
  double per = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
  if (raw) Baselines()[name] = per;
  else if (auto it = Baselines().find(name); it != Baselines().end() && it->second > 0) state.counters["Ratio"] = per / it->second;
}

// Pads to 32 lowercase hex digits, so 26 becomes thirty zeros followed by 1a. Callers pass i + 1,
// which keeps the ids distinct within one catalogue and never zero.
std::string Guid(int n) { return fmt::format("{:032x}", n); }

// Pseudo-random bytes, the low 8 bits of each generator output. The same seed gives the same bytes
// in every run, so runs compare like with like.
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Created on first use and named by process id, so concurrent runs don't share a directory.
const fs::path& Root() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / fmt::format("gorse-bench-content-{}", ::getpid());
    fs::create_directories(p);
    // The handler is registered before root is fully constructed, so at exit it runs after root
    // has been destroyed. That is why it builds the path again instead of using root. The
    // error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / fmt::format("gorse-bench-content-{}", ::getpid()), ec);
    });
    return p;
  }();
  return root;
}

// ---- 1 000 small texts: bundle vs plain files ----

constexpr int kTexts = 1000;

// Writes each text twice with identical bytes, once into the bundle and once as a plain file, so
// both benchmarks read the same data. The static makes this happen once, outside the timed loops.
const fs::path& TextContent() {
  static const fs::path dir = [] {
    fs::path d = Root() / "texts";
    catalog::ContentWriter w;
    fs::create_directories(d / "plain");
    for (int i = 0; i < kTexts; ++i) {
      std::string key = fmt::format("Assets/Text/t{:04}.txt", i);
      // Sizes run from 200 to 499 bytes and repeat every 300 texts: text 650 has 200 + 50 = 250
      // bytes. All 1 000 add up to 339 500 bytes.
      std::string body = Noise(200 + i % 300, i);
      w.AddAsset({key, Guid(i + 1), catalog::AssetType::Text, "texts.bundle", {"Default"}}, body);
      engine::WriteFileAtomic(d / "plain" / fmt::format("t{:04}.txt", i), body);
    }
    std::string error;
    if (!w.Write(d / "builtin", "1", &error)) throw std::runtime_error(error);
    return d;
  }();
  return dir;
}

void BM_TextsFromPlainFiles(benchmark::State& state) {
  const fs::path dir = TextContent() / "plain";
  std::vector<fs::path> paths;
  for (int i = 0; i < kTexts; ++i) paths.push_back(dir / fmt::format("t{:04}.txt", i));
  // The clock starts after the paths are built, so formatting them doesn't count against the raw
  // side.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(engine::ReadFileBytes(p));
  Report(state, "texts", true, std::chrono::steady_clock::now() - start);
}

void BM_TextsFromBundle(benchmark::State& state) {
  engine::Log::SetConsoleOutput(false);
  engine::Engine engine;
  catalog::ContentSystem cs(engine, catalog::ContentOptions{TextContent() / "builtin", Root() / "texts-cache", "", 4, 30000, ""});
  cs.Initialize();
  std::vector<std::string> keys;
  for (int i = 0; i < kTexts; ++i) keys.push_back(fmt::format("Assets/Text/t{:04}.txt", i));
  cs.LoadAssetNow(keys[0]);  // the bundle verified and opened once, as on a device after start
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& k : keys) {
      benchmark::DoNotOptimize(cs.LoadAssetNow(k));
      // Each load is paired with a release, so loads don't pile up from one iteration to the next.
      cs.Release(k);
    }
  }
  Report(state, "texts", false, std::chrono::steady_clock::now() - start);
  // Pairs with the load made before the timed loop.
  cs.Release(keys[0]);
}

// ---- catalogue load: 10 000 entries ----

void BM_CatalogueLoad10k(benchmark::State& state) {
  catalog::Catalog c;
  c.SetVersion("1");
  // The 10 000 assets below are spread over these 20 bundles by i % 20, 500 to each, so every
  // asset names a bundle the catalogue holds.
  for (int b = 0; b < 20; ++b) c.AddBundle({fmt::format("b{}.bundle", b), 1000, std::string(64, 'a'), {}, false});
  for (int i = 0; i < 10000; ++i)
    c.AddAsset({fmt::format("Assets/Group{}/asset{:05}.bytes", i % 50, i), Guid(i + 1), catalog::AssetType::Text,
                fmt::format("b{}.bundle", i % 20), {"Default", i % 3 ? "Lua" : "Event"}});
  const std::string json = c.Serialize();
  // Overwritten in each iteration, so the counter shows the allocations of the last parse and not
  // a sum.
  uint64_t allocations = 0;
  for (auto _ : state) {
    // The two readings enclose only the parse. The counter is process-wide, so allocations made by
    // any other thread in between would be included.
    uint64_t before = g_allocations.load();
    auto parsed = catalog::Catalog::Parse(json, nullptr);
    allocations = g_allocations.load() - before;
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bytes"] = static_cast<double>(json.size());
}

// ---- 4 bundles in parallel: ours vs curl --parallel ----

constexpr int kBundles = 4;
// 8 << 20 is 8 388 608 bytes, so the four bundles hold 33 554 432 bytes of asset data.
constexpr size_t kBundleBytes = 8u << 20;

struct Served {
  fs::path dir;
  std::unique_ptr<catalog::ContentServer> server;
};

// Both download benchmarks share this one server and its content, so they fetch the same bundles.
// Write comes before Start so that the content is on disk when serving begins. A failure in either
// throws, and no benchmark runs against a half-built fixture.
Served& Server() {
  static Served s = [] {
    Served out;
    out.dir = Root() / "served";
    catalog::ContentWriter w;
    for (int b = 0; b < kBundles; ++b)
      w.AddAsset({fmt::format("Assets/Big/b{}.bytes", b), Guid(b + 1), catalog::AssetType::Data, fmt::format("big{}.bundle", b),
                  {"MainToDownload"}},
                 Noise(kBundleBytes, b + 11));
    std::string error;
    if (!w.Write(out.dir, "1", &error)) throw std::runtime_error(error);
    // Port 0 lets the system pick a free port, so callers have to take the address from Url().
    out.server = std::make_unique<catalog::ContentServer>(catalog::ContentServerOptions{out.dir, 0, "", "", true});
    if (!out.server->Start(&error)) throw std::runtime_error(error);
    return out;
  }();
  return s;
}

void BM_ParallelDownloadCurl(benchmark::State& state) {
  Served& s = Server();
  std::vector<std::string> args{"curl", "--silent", "--fail", "--parallel", "--parallel-max", "4"};
  fs::path out = Root() / "curl-out";
  fs::create_directories(out);
  // curl matches each -o with a URL in order, so every bundle gets an output file of its own.
  for (int b = 0; b < kBundles; ++b) {
    args.push_back("-o");
    args.push_back((out / fmt::format("big{}.bundle", b)).string());
    args.push_back(fmt::format("{}/big{}.bundle", s.server->Url(), b));
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("curl", argv.data());
      // Reached only if execvp failed. _exit skips the atexit handlers and stdio buffers inherited
      // from the parent, and status 127 makes the parent report the failure.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  Report(state, "download", true, std::chrono::steady_clock::now() - start);
  // Bytes over all iterations in units of 10^6, which kIsRate divides by the measured time: 10
  // iterations in 2 s are 335.5 MB / 2 s, about 168 MB/s.
  state.counters["MB/s"] = benchmark::Counter(double(kBundles * kBundleBytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_ParallelDownloadOurs(benchmark::State& state) {
  Served& s = Server();
  engine::Log::SetConsoleOutput(false);
  engine::Engine engine;
  engine::Loop loop(engine);
  // Has to match the label given to the assets in Server(), since the download is selected by
  // label.
  std::vector<std::string> labels{"MainToDownload"};
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    fs::path cache = Root() / "our-cache";
    std::error_code ec;
    // Starts each iteration with an empty cache, so the bundles are really transferred. The
    // previous iteration's content system is already destroyed, as it is local to the loop body.
    fs::remove_all(cache, ec);
    auto cs = std::make_unique<catalog::ContentSystem>(engine, catalog::ContentOptions{{}, cache, s.server->Url(), 4, 30000, ""});
    cs->Initialize();
    // The catalogue is fetched and applied first, outside the timed part, so the measured time
    // covers the bundles alone. The operations finish while frames run, hence the loops around
    // RunFrame.
    auto check = cs->CheckForCatalogUpdates();
    while (!check->isDone()) loop.RunFrame();
    auto update = cs->UpdateCatalogs(check->catalogs);
    while (!update->isDone()) loop.RunFrame();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto op = cs->DownloadDependencies(labels);
    // Frames as a game would run them; an idle frame waits briefly instead of spinning.
    while (!op->isDone()) {
      // Sleeps only when nothing is queued for the main thread, so finished work is handled
      // without delay. The 200 µs wait is part of the measured time.
      if (engine.mainThread().pending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      loop.RunFrame();
    }
    total += std::chrono::steady_clock::now() - t0;
    if (!op->succeeded()) state.SkipWithError(op->error().c_str());
  }
  Report(state, "download", false, total);
  state.counters["MB/s"] = benchmark::Counter(double(kBundles * kBundleBytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// Benchmarks run in registration order, so each raw one stands before its counterpart and leaves
// the baseline that Report needs.
BENCHMARK(BM_TextsFromPlainFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextsFromBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueLoad10k)->Unit(benchmark::kMillisecond);
// Real time is used because the work happens in a child process here and partly on other threads
// below, which the CPU time of the benchmark thread would miss.
BENCHMARK(BM_ParallelDownloadCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelDownloadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
