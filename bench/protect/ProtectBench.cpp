// Our paths against the raw library or system path on the same bytes, in one run:
// Crypt vs memcpy, the dictionary text cipher vs OpenSSL DES-ECB, and dictionary load/save
// vs a raw read/write of the same file. The Ratio counters print ours / raw.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "protect/Crypt.h"
#include "protect/EncryptedStringDict.h"
#include "protect/EncryptionHandler.h"
#include "protect/SimpleStringDict.h"

namespace {

namespace fs = std::filesystem;

// Seconds per iteration of the raw path, by name, so each "ours" run can report a ratio.
std::map<std::string, double>& Baselines() {
  static std::map<std::string, double> baselines;
  return baselines;
}

// Call it after the benchmark loop has ended, when the iteration count is complete and `total`
// spans all of it.
double SecondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::duration total) {
  return std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// Raw runs store their time under `name`; the others look it up and divide by it. With 2 us
// stored, a run of 3 us shows a Ratio of 1.5. If the raw run was filtered out or skipped, the
// counter is left out. Repeated raw runs overwrite the entry, so the last one counts.
void Report(benchmark::State& state, const std::string& name, bool raw, std::chrono::steady_clock::duration total) {
  double perIteration = SecondsPerIteration(state, total);
  if (raw) {
    Baselines()[name] = perIteration;
  } else if (auto it = Baselines().find(name); it != Baselines().end() && it->second > 0) {
    state.counters["Ratio"] = perIteration / it->second;
  }
}

// The fixed seed gives both sides of a comparison the same bytes. Each 32-bit draw is cut to its
// low 8 bits.
std::vector<std::byte> RandomBytes(size_t n) {
  std::mt19937 rng(1);
  std::vector<std::byte> v(n);
  for (auto& b : v) b = static_cast<std::byte>(rng());
  return v;
}

// ---- Crypt vs memcpy ----

void BM_Memcpy(benchmark::State& state) {
  auto src = RandomBytes(static_cast<size_t>(state.range(0)));
  // Offset by one cache line: with source and target at the same offset in a page, this
  // machine's memcpy (rep movsb) slows down about tenfold, which would flatter the ratio.
  std::vector<std::byte> dst(src.size() + 64);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(dst.data() + 64, src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // This name is the link to the other side: BM_CryptBytes builds the same one from its size, such
  // as "crypt65536".
  Report(state, "crypt" + std::to_string(state.range(0)), true, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CryptBytes(benchmark::State& state) {
  auto buffer = RandomBytes(static_cast<size_t>(state.range(0)));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Crypt::CryptBytes(buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  Report(state, "crypt" + std::to_string(state.range(0)), false, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Benchmarks run in the order they are registered, so the raw one has to come first with the same
// sizes. Otherwise Report finds no baseline.
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(16 << 20);
BENCHMARK(BM_CryptBytes)->Arg(64 << 10)->Arg(16 << 20);

// ---- DES text cipher vs OpenSSL DES-ECB ----

struct CtxDeleter {
  // One overload per OpenSSL type, so the same deleter serves both unique_ptrs below.
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// Appends numbered pieces until the text is long enough, then cuts it to exactly `n`. For 24, two
// pieces of 17 characters make 34, cut back to 24.
std::string TextOfLength(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "player-setting-" + std::to_string(i) + ";";
  s.resize(n);
  return s;
}

void BM_OpenSslDesEcb(benchmark::State& state) {
  // DES lives in the legacy provider in OpenSSL 3.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so it
  // has to be loaded here too. Both are static because the library may call this function several
  // times.
  static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  (void)standard;
  if (!legacy) {
    // Returns before Report, so the DES runs that follow have no baseline and show no Ratio.
    state.SkipWithError("OpenSSL legacy provider not available");
    return;
  }
  std::unique_ptr<EVP_CIPHER, CtxDeleter> cipher(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr));
  std::string text = TextOfLength(static_cast<size_t>(state.range(0)));
  // Rounds up to whole 8-byte blocks: 25 would become 32, while 24 and 4096 stay as they are.
  text.resize((text.size() + 7) / 8 * 8, '\0');  // the same zero padding, done by hand
  std::vector<unsigned char> out(text.size() + 8);
  const unsigned char key[8] = {'2', '7', '0', '4', '7', '1', '6', '6'};
  std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int n = 0, tail = 0;
    // Done in every iteration, so the raw time includes setting up the key.
    EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, nullptr, nullptr);
    // Must follow the init call. With padding left on, OpenSSL would add a full extra block to
    // text that is already aligned; with it off, the final call fails on a partial block, hence
    // the rounding above.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail);
    // The result as a text of one character per byte, as ours returns it.
    std::string result(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n + tail));
    benchmark::DoNotOptimize(result);
  }
  Report(state, "des" + std::to_string(state.range(0)), true, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncryptionHandlerEncrypt(benchmark::State& state) {
  std::string text = TextOfLength(static_cast<size_t>(state.range(0)));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string result = EncryptionHandler::Encrypt(text);
    benchmark::DoNotOptimize(result);
  }
  Report(state, "des" + std::to_string(state.range(0)), false, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncryptionHandlerDecrypt(benchmark::State& state) {
  // Encrypted before the clock starts, so only decryption is timed. Its Ratio is still taken
  // against the raw encryption time, the only "des" baseline there is.
  std::string cipher = EncryptionHandler::Encrypt(TextOfLength(static_cast<size_t>(state.range(0))));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string result = EncryptionHandler::Decrypt(cipher);
    benchmark::DoNotOptimize(result);
  }
  Report(state, "des" + std::to_string(state.range(0)), false, std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_OpenSslDesEcb)->Arg(24)->Arg(4096);
BENCHMARK(BM_EncryptionHandlerEncrypt)->Arg(24)->Arg(4096);
BENCHMARK(BM_EncryptionHandlerDecrypt)->Arg(24)->Arg(4096);

// ---- Dictionary load/save of 10 000 entries vs raw read/write of the same bytes ----

struct DictDir {
  fs::path path;
  DictDir() {
    // The process id keeps two benchmark runs at the same time out of each other's files.
    path = fs::temp_directory_path() / ("gorse-bench-protect-" + std::to_string(::getpid()));
    fs::create_directories(path);
    // The dictionaries are created from a bare file name, so the data path has to be set before
    // the first one is created.
    engine::Application::SetPersistentDataPath(path);
    engine::Log::SetConsoleOutput(false);
  }
  ~DictDir() {
    std::error_code ignored;
    // The error_code overload is used so that a failed cleanup doesn't throw out of a destructor
    // at exit.
    fs::remove_all(path, ignored);
  }
};

// Built on first use and removed at program exit. Each dictionary benchmark reaches it through
// EnsureFile before it creates a dictionary.
DictDir& Dir() {
  static DictDir dir;
  return dir;
}

template <typename Dict>
void Fill(Dict& dict) {
  // The content depends only on the index, so every run writes the same entries: 2 gives "key-2"
  // and "value-62-payload".
  for (int i = 0; i < 10000; ++i) dict.Set("key-" + std::to_string(i), "value-" + std::to_string(i * 31) + "-payload");
}

// The name serves both as the file on disk and as part of the baseline name, so the two dictionary
// types never share either.
template <typename Dict>
const char* FileName() {
  return std::is_same_v<Dict, SimpleStringDict> ? "simple.bin" : "encrypted.bin";
}

template <typename Dict>
void EnsureFile() {
  // The first benchmark of a type creates the file and later ones reuse it, so the raw and
  // dictionary loads read the same file.
  if (fs::exists(Dir().path / FileName<Dict>())) return;
  auto dict = Dict::Create(FileName<Dict>());
  Fill(*dict);
  dict->Serialize();
}

template <typename Dict>
void BM_RawRead(benchmark::State& state) {
  EnsureFile<Dict>();
  auto path = Dir().path / FileName<Dict>();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto bytes = engine::ReadFileBytes(path);
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, std::string("load-") + FileName<Dict>(), true, std::chrono::steady_clock::now() - start);
}

template <typename Dict>
void BM_DictLoad(benchmark::State& state) {
  // Ahead of the clock, so that creating and filling the file is never counted as loading.
  EnsureFile<Dict>();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto dict = Dict::Create(FileName<Dict>());
    benchmark::DoNotOptimize(dict);
  }
  Report(state, std::string("load-") + FileName<Dict>(), false, std::chrono::steady_clock::now() - start);
}

template <typename Dict>
void BM_RawWrite(benchmark::State& state) {
  EnsureFile<Dict>();
  // The result is dereferenced unchecked, which relies on EnsureFile having made the file just
  // before.
  auto bytes = *engine::ReadFileBytes(Dir().path / FileName<Dict>());
  // A separate target, so the raw writes leave the dictionary's own file alone for the benchmarks
  // that load it.
  auto path = Dir().path / (std::string("raw-") + FileName<Dict>());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) engine::WriteFileAtomic(path, bytes);  // same temp+fsync+rename as ours
  Report(state, std::string("save-") + FileName<Dict>(), true, std::chrono::steady_clock::now() - start);
}

template <typename Dict>
void BM_DictSave(benchmark::State& state) {
  EnsureFile<Dict>();
  // Loaded once outside the clock; only the Serialize calls are timed.
  auto dict = Dict::Create(FileName<Dict>());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) dict->Serialize();
  Report(state, std::string("save-") + FileName<Dict>(), false, std::chrono::steady_clock::now() - start);
}

BENCHMARK(BM_RawRead<SimpleStringDict>);
BENCHMARK(BM_DictLoad<SimpleStringDict>);
BENCHMARK(BM_RawRead<EncryptedStringDict>);
BENCHMARK(BM_DictLoad<EncryptedStringDict>);
// The save runs use a fixed count instead of letting the library choose one, so both sides average
// over the same 40 saves.
BENCHMARK(BM_RawWrite<SimpleStringDict>)->Iterations(40);
BENCHMARK(BM_DictSave<SimpleStringDict>)->Iterations(40);
BENCHMARK(BM_RawWrite<EncryptedStringDict>)->Iterations(40);
BENCHMARK(BM_DictSave<EncryptedStringDict>)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
