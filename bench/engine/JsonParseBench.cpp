// The host's bounded JSON parse (iterative, nesting capped) against RapidJSON's own recursive
// Document::Parse on the same text, alternately in one run; "ratio" is ours over raw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <rapidjson/document.h>

#include "platform/engine/JsonParse.h"

namespace {

// A prefs-like document: many small typed objects, some arrays, strings with escapes.
std::string SampleText() {
  std::string text = "{\"version\":1,\"prefs\":{";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += ',';
    text += "\"key." + std::to_string(i) + "\":";
    switch (i % 3) {
      case 0: text += "{\"int\":" + std::to_string(i * 7919) + "}"; break;
      case 1: text += "{\"float\":" + std::to_string(i * 0.25) + "}"; break;
      default: text += "{\"string\":\"value \\\"" + std::to_string(i) + "\\\" \\u00e9\"}"; break;
    }
  }
  text += "},\"list\":[[1,2,3],[4,5,6],{\"a\":[true,false,null]}]}";
  return text;
}

void BM_JsonParseRatio(benchmark::State& state) {
  const std::string text = SampleText();
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, raw{};
  std::string error;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      rapidjson::Document doc;
      if (!engine::ParseJson(text, doc, "bench", &error)) state.SkipWithError(error.c_str());
      benchmark::DoNotOptimize(doc.MemberCount());
    }
    auto t1 = Clock::now();
    {
      rapidjson::Document doc;
      doc.Parse(text.data(), text.size());
      if (doc.HasParseError()) state.SkipWithError("raw parse failed");
      benchmark::DoNotOptimize(doc.MemberCount());
    }
    auto t2 = Clock::now();
    ours += t1 - t0;
    raw += t2 - t1;
  }
  auto perIteration = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
  };
  const double o = perIteration(ours), r = perIteration(raw);
  state.counters["ours_us"] = o;
  state.counters["raw_us"] = r;
  state.counters["ratio"] = r > 0 ? o / r : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseRatio);

}  // namespace
