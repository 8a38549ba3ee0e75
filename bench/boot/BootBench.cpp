// The boot against the raw work underneath, in one run: packed content with 1 000 script
// modules booted from the start-up scene until the scripts' Start, vs reading the script bundle
// and unscrambling its bytes. Ratio = ours / raw; PeakRSS_MB of one boot in a fresh process.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "boot/ContentKinds.h"
#include "boot/Host.h"
#include "boot/core/Settings.h"
#include "content/AddressableLoader.h"
#include "platform/catalog/ContentWriter.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "protect/Crypt.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModules = 1000;

double& RawSeconds() {
  static double s = 0;
  return s;
}

std::string Guid(int n) { return fmt::format("{:032x}", n); }

// A module of about 1 KiB: a table with a few functions, as game modules are.
std::string Module(int i) {
  std::string body = fmt::format("local M = {{ id = {} }}\n", i);
  for (int f = 0; f < 8; ++f)
    body += fmt::format("function M.f{}(a, b)\n  local t = {{ a = a, b = b, n = {} }}\n  return t.a + t.b * {} - M.id\nend\n", f, f, f + i);
  return body + "return M\n";
}

std::string Scrambled(std::string text) {
  Crypt::CryptBytes(std::span<char>(text.data(), text.size()));
  return text;
}

const fs::path& Content() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("gorse-bench-boot-{}", ::getpid());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / fmt::format("gorse-bench-boot-{}", ::getpid()), ec);
    });
    catalog::ContentWriter w;
    int guid = 1;
    for (int i = 0; i < kModules; ++i)
      w.AddAsset({fmt::format("Assets/Scripts/Lua/game/m{:04}.lua.bytes", i), Guid(guid++), catalog::AssetType::Text,
                  "lua.bundle", {"Lua"}},
                 Scrambled(Module(i)));
    // The entry requires a tenth of the modules, as a lobby does; the rest load on demand.
    std::string main = "local mods = {}\nfor i = 0, 99 do mods[i] = require(('game.m%04d'):format(i)) end\n";
    main += "function Awake() end\nfunction Start() Debug.Log('[bench] Start') end\nfunction LuaUpdate(dt) end\n";
    main += "function LuaFixedUpdate() end function LuaLateUpdate() end function LuaOnApplicationPause(p) end\n";
    main += "function LuaOnApplicationFocus(f) end function LuaDestroy() end\n";
    w.AddAsset({"Assets/Scripts/Lua/main.lua.bytes", Guid(guid++), catalog::AssetType::Text, "lua.bundle", {"Lua"}},
               Scrambled(main));
    for (const char* name : {"UIPrefabConfig", "SceneConfig", "IslandPrefabConfig", "TextAssetConfig", "ImageFileConfig",
                             "AudioFileConfig", "ElementViewConfig", "TextureFileConfig"})
      w.AddAsset({fmt::format("Assets/DataConfig/{}.asset", name), Guid(guid++), catalog::AssetType::Data, "config.bundle",
                  {"Default"}},
                 fmt::format(R"({{"resConfigList":[{{"shortName":"{}","fileKey":"Assets/{}.prefab"}}]}})", name, name));
    w.AddAsset({"Assets/Scenes/Init.scene", Guid(guid++), catalog::AssetType::Scene, "scenes.bundle", {"Default"}},
               R"({"name":"Init","objects":[
                  {"name":"LuaManager","components":[{"type":"LuaManager","LuaEntry":"require 'main'"}]},
                  {"name":"InitializeManager","components":[{"type":"InitializeManager"}]}]})");
    std::string error;
    if (!w.Write(d / "content", "1", &error)) throw std::runtime_error(error);
    return d;
  }();
  return dir;
}

void BM_ReadAndUnscrambleTheScriptBundle(benchmark::State& state) {
  const fs::path bundle = Content() / "content" / "lua.bundle";
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto bytes = engine::ReadFileBytes(bundle);
    Crypt::CryptBytes(std::as_writable_bytes(std::span(*bytes)));
    benchmark::DoNotOptimize(bytes->data());
  }
  RawSeconds() = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                 static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(bundle)));
}

struct BootTimes {
  double total = 0;       // seconds from the content's preparation to the scripts' Start
  double toHandOver = 0;  // ... to LuaManager.Initialize
  bool started = false;
};

// One boot of the content in dir on a fresh host, until the scripts' Start.
BootTimes BootOnce(const fs::path& dir) {
  const fs::path writable = dir / "writable";
  BootTimes times;
  {
    Settings::Instance().Clear();
    Settings::Instance().Set("FIRST_SCENE", "Assets/Scenes/Init.scene");
    AddressableLoader::ResetForTests();
    bool started = false;
    std::chrono::steady_clock::time_point handOver;
    engine::ScopedLogListener listen([&](const engine::LogMessage& m) {
      if (m.text == "[bench] Start") started = true;
      if (m.text == "[LuaManager]Initialize") handOver = std::chrono::steady_clock::now();
    });
    auto begin = std::chrono::steady_clock::now();
    std::string error;
    if (!boot::PrepareContent(dir, &error)) throw std::runtime_error(error);
    boot::Host host;
    boot::HostConfig config;
    config.fixedStepSeconds = 0.02;
    config.targetFrameRate = 0;
    config.writableDir = writable.string();
    config.handleSignals = false;
    if (!host.Configure(config, &error) || !host.Start(&error) || !boot::StartContent(host, dir, &error))
      throw std::runtime_error(error);
    host.SetFrameHook([&] {
      if (started) host.loop().RequestQuit();
    });
    host.Run(100);
    auto end = std::chrono::steady_clock::now();
    times.started = started;
    times.total = std::chrono::duration<double>(end - begin).count();
    times.toHandOver = std::chrono::duration<double>(handOver - begin).count();
    host.Shutdown();
  }
  Settings::Instance().Clear();
  return times;
}

// The peak resident set of one boot in a process of its own (this binary run with
// --boot-once), so nothing of the benchmark itself is counted. 0 when it could not be run.
double PeakRssOfABootMb(const fs::path& dir) {
  std::string cmd = fmt::format("/proc/{}/exe --boot-once '{}'", ::getpid(), dir.string());
  FILE* child = ::popen(cmd.c_str(), "r");
  if (child == nullptr) return 0;
  double kb = 0;
  if (std::fscanf(child, "%lf", &kb) != 1) kb = 0;
  return ::pclose(child) == 0 ? kb / 1024.0 : 0;
}

void BM_BootTo1000ModulesStart(benchmark::State& state) {
  engine::Log::SetConsoleOutput(false);
  const fs::path dir = Content();
  double total = 0, toHandOver = 0;
  for (auto _ : state) {
    BootTimes t = BootOnce(dir);
    if (!t.started) state.SkipWithError("the scripts' Start never ran");
    total += t.total;
    toHandOver += t.toHandOver;
  }
  const double per = total / static_cast<double>(state.iterations());
  state.counters["ms"] = per * 1e3;
  // Host and content system start, scene, lists and scripts loaded and unscrambled; the rest is
  // the Lua environment and the entry chunk with the modules it requires.
  state.counters["handover_ms"] = toHandOver / static_cast<double>(state.iterations()) * 1e3;
  if (RawSeconds() > 0) state.counters["Ratio"] = per / RawSeconds();
  state.counters["PeakRSS_MB"] = PeakRssOfABootMb(dir);
}

}  // namespace

BENCHMARK(BM_ReadAndUnscrambleTheScriptBundle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BootTo1000ModulesStart)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--boot-once") {
    engine::Log::SetConsoleOutput(false);
    if (!BootOnce(argv[2]).started) return 1;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
