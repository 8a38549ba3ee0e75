// Our text paths against the raw library underneath, in one run: layout from cached glyph
// metrics vs FreeType per glyph, an unchanged legacy text's preferred height vs measuring it,
// text-table parse + merge vs a bare RapidJSON parse, composite formatting vs fmt::format.
// The Ratio counters print ours / raw.
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <rapidjson/document.h>

#include "bench/engine/AllocationCounter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Loop.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/Font.h"
#include "platform/engine/Log.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/TextLayout.h"
#include "platform/engine/ui/Text.h"
#include "text/CompositeFormat.h"
#include "text/TextTable.h"

namespace {

// Shared by every benchmark in the run: a raw benchmark stores its seconds per iteration under a
// name, and its counterpart looks up the same name. The function-local static keeps the values
// alive between the separate benchmark functions.
std::map<std::string, double>& Baselines() {
  static std::map<std::string, double> baselines;
  return baselines;
}

// Runs the whole benchmark loop and times it with its own clock, because the ratio needs a
// per-iteration figure inside the function. A raw time of 2 us followed by 0.5 us on our side
// gives Ratio 0.25. Without a stored positive baseline, no Ratio is printed.
template <typename F>
void Timed(benchmark::State& state, const std::string& name, bool raw, F&& body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  // The lower bound of 1 keeps the division defined if no iterations were run.
  double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  // The library may call a benchmark several times with different iteration counts; each call
  // overwrites the entry, so the last one is the baseline.
  if (raw) Baselines()[name] = per;
  else if (auto it = Baselines().find(name); it != Baselines().end() && it->second > 0) state.counters["Ratio"] = per / it->second;
}

// ASCII and Chinese together, so decoding meets both one-byte and multi-byte sequences.
const std::string kParagraph =
    "The quick brown fox jumps over the lazy dog while the game shows its daily rewards, "
    "three chests and a banner that says: come back tomorrow for more! 快速的棕色狐狸跳过了懒狗。";

std::u32string Decode(const std::string& s) {
  std::u32string out;
  // DecodeUtf8 moves pos past the character it reads, which is why the loop header has no
  // increment.
  for (size_t pos = 0; pos < s.size();) out += engine::DecodeUtf8(s, pos);
  return out;
}

void RawFreeTypeMeasure(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, GORSE_BENCH_FONT_CJK, 0, &face);
  // A width of 0 tells FreeType to use the height for both; 24 matches the font size on our side.
  FT_Set_Pixel_Sizes(face, 0, 24);
  // Decoded before timing, so the raw loop pays for glyph loading only.
  std::u32string chars = Decode(kParagraph);
  Timed(state, "layout", true, [&] {
    long width = 0;
    for (char32_t c : chars) {
      // Without a render flag the glyph is loaded but not rasterised, which is enough to read its
      // advance.
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      width += face->glyph->metrics.horiAdvance;
    }
    benchmark::DoNotOptimize(width);
  });
  // The face goes first: closing the library also destroys the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void OurLayout(benchmark::State& state) {
  auto font = engine::Font::Load(GORSE_BENCH_FONT_CJK);
  engine::TextSettings s;
  // The settings hold a bare pointer, so the local font has to outlive the timed loop.
  s.font = font.get();
  s.fontSize = 24;
  s.wrapWidth = 300;
  engine::TextLayoutResult r;
  Timed(state, "layout", false, [&] {
    engine::LayoutText(kParagraph, s, r);
    benchmark::DoNotOptimize(r.height);
  });
}

void RawMeasureUnchanged(benchmark::State& state) {
  // What measuring the text costs without a cache: the raw loop above, every time it is asked.
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, GORSE_BENCH_FONT_CJK, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, 24);
  std::u32string chars = Decode(kParagraph);
  // A name of its own, so this result does not replace the "layout" baseline.
  Timed(state, "preferredHeight", true, [&] {
    long width = 0;
    for (char32_t c : chars) {
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      width += face->glyph->metrics.horiAdvance;
    }
    benchmark::DoNotOptimize(width);
  });
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void OurPreferredHeightUnchanged(benchmark::State& state) {
  engine::Log::SetConsoleOutput(false);
  engine::Engine e;
  engine::SceneObject* o = e.CreateUIObject("label");
  o->rectTransform()->SetSize({300, 200});
  auto* t = o->AddComponent<engine::Text>();
  t->font = engine::Font::Load(GORSE_BENCH_FONT_CJK);
  t->fontSize = 24;
  t->text = kParagraph;
  // Text, font and size are set once above, so each iteration asks the same question again.
  Timed(state, "preferredHeight", false, [&] { benchmark::DoNotOptimize(t->preferredHeight()); });
}

std::string Table() {
  std::string json = "{";
  // The doubled braces come out as a literal {0}, and the comma is left out only before the first
  // entry: i = 1 appends ,"Key_1":"Text number 1 with {0} item".
  for (int i = 0; i < 2000; ++i) json += fmt::format("{}\"Key_{}\":\"Text number {} with {{0}} item\"", i ? "," : "", i, i);
  return json + "}";
}

void RawJsonParse(benchmark::State& state) {
  std::string json = Table();
  Timed(state, "table", true, [&] {
    // A new document each time, so its allocation and release are part of the raw cost.
    rapidjson::Document d;
    d.Parse(json.data(), json.size());
    benchmark::DoNotOptimize(d.MemberCount());
  });
}

void OurTableParseAndMerge(benchmark::State& state) {
  std::string json = Table();
  std::vector<std::pair<std::string, std::string>> members;
  std::unordered_map<std::string, std::string> texts;
  Timed(state, "table", false, [&] {
    text::ParseTextTable(json, "bench", members, nullptr);
    // What GameTextModel::LoadText does with a parsed table.
    texts.reserve(texts.size() + members.size());
    // Keys are lowered before they are moved into the map, so names differing only in case share
    // one entry and the later one wins. The map outlives the iteration: the first pass inserts,
    // later passes assign over the same keys.
    for (auto& [k, v] : members) {
      text::LowerKeyInPlace(k);
      texts.insert_or_assign(std::move(k), std::move(v));
    }
    benchmark::DoNotOptimize(texts.size());
  });
}

void RawFmtFormat(benchmark::State& state) {
  Timed(state, "format", true, [&] { benchmark::DoNotOptimize(fmt::format(fmt::runtime("Level {} of {}: {}"), 7, 12, "boss")); });
}

void OurComposite(benchmark::State& state) {
  const text::FormatArg args[] = {int64_t{7}, int64_t{12}, std::string("boss")};
  // Kept across iterations, whereas the fmt side returns a new string each time.
  std::string out;
  Timed(state, "format", false, [&] {
    text::FormatComposite("Level {0} of {1}: {2}", args, out, nullptr);
    benchmark::DoNotOptimize(out.data());
  });
}

// What a screen does with its texts every frame: the layout asks the legacy texts their preferred
// and best-fit sizes, the renderer reads the text-mesh quads.
class TextReader : public engine::Component {
 public:
  // Both pointers are borrowed and must be set before the first frame, since Update uses them
  // unchecked.
  engine::Text* legacy = nullptr;
  engine::TextMeshUI* mesh = nullptr;
  float sink = 0;
  void Update() override {
    sink += legacy->preferredHeight() + static_cast<float>(legacy->fontSizeUsedForBestFit());
    // back() is undefined on an empty list, so a mesh with no characters adds 0.
    sink += mesh->characters().empty() ? 0.f : mesh->characters().back().topRight.x;
  }
};

// An idle frame with 50 legacy texts (best fit on) and 50 text-mesh texts on screen, unchanged.
void IdleFrameWithTexts(benchmark::State& state) {
  engine::Log::SetConsoleOutput(false);
  engine::Engine e;
  engine::Loop loop{e, {.fixedStepSeconds = 0.02}};
  auto cjk = engine::Font::Load(GORSE_BENCH_FONT_CJK);
  auto meshFont = std::make_shared<engine::TextMeshFont>(engine::TextMeshFont{"MicroHei SDF", cjk, nullptr});
  for (int i = 0; i < 50; ++i) {
    engine::SceneObject* o = e.CreateUIObject("label");
    o->rectTransform()->SetSize({300, 80});
    auto* t = o->AddComponent<engine::Text>();
    t->font = cjk;
    t->text = fmt::format("Reward {} 奖励 {}", i, i * 10);
    t->resizeTextForBestFit = true;
    engine::SceneObject* m = e.CreateUIObject("mesh");
    m->rectTransform()->SetSize({300, 80});
    auto* mesh = m->AddComponent<engine::TextMeshUI>();
    mesh->SetFont(meshFont);
    mesh->SetText(fmt::format("<b>Level</b> {} 第{}关", i, i));
    auto* reader = o->AddComponent<TextReader>();
    reader->legacy = t;
    reader->mesh = mesh;
  }
  for (int i = 0; i < 10; ++i) loop.RunFrame();  // warm up: caches filled, buffers at capacity
  // Read after the warm-up, so first-time layout and buffer growth are not counted.
  uint64_t before = gorse::bench::AllocationCount();
  for (auto _ : state) loop.RunFrame();
  // Taken before the counter is stored, since adding a counter may itself allocate.
  uint64_t allocations = gorse::bench::AllocationCount() - before;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  // The test is on the total, not the average: one allocation in 1000 frames shows as 0.001 per
  // frame and still fails the run.
  if (allocations != 0) state.SkipWithError("idle frames with unchanged texts allocated");
}

}  // namespace

BENCHMARK(IdleFrameWithTexts);
// Benchmarks run in registration order, so each raw one must stay ahead of its counterpart, or the
// Ratio has no baseline to divide by.
BENCHMARK(RawFreeTypeMeasure);
BENCHMARK(OurLayout);
BENCHMARK(RawMeasureUnchanged);
BENCHMARK(OurPreferredHeightUnchanged);
BENCHMARK(RawJsonParse);
BENCHMARK(OurTableParseAndMerge);
BENCHMARK(RawFmtFormat);
BENCHMARK(OurComposite);

BENCHMARK_MAIN();
