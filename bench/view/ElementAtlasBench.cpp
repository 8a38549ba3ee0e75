// The run-time icon atlas of an element text for 50 icons (layout, pixel copies, the sprite set
// and its material) against the raw work underneath: one texture made and the same 50 icons
// copied into it block by block. Both halves alternate in one run, taking turns going first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Texture.h"
#include "view/ElementAtlas.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIcons = 50;
constexpr int kSide = 64;  // a typical element icon

view::ElementSpriteMap Icons() {
  std::mt19937 rng(11);
  view::ElementSpriteMap map;
  for (int i = 0; i < kIcons; ++i) {
    auto t = engine::Texture2D::Create(kSide, kSide);
    std::vector<engine::Color32> px(size_t(kSide) * kSide);
    for (auto& p : px) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
    t->SetPixels32(0, 0, kSide, kSide, px);
    t->Apply();
    std::string name = "element_" + std::to_string(i);
    auto sprite = engine::Sprite::Create(t, {0, 0, float(kSide), float(kSide)}, {0.5f, 0.5f}, 100, name);
    map.emplace(name, view::TMPSpriteRect{{}, name, sprite});
  }
  return map;
}

void BM_ElementAtlasVsCopies(benchmark::State& state) {
  engine::Log::SetEnabled(false);
  view::ElementSpriteMap icons = Icons();
  const int width = kIcons * (kSide + view::kElementAtlasGap), height = kSide + view::kElementAtlasGap;
  Clock::duration atlasPart{}, copyPart{};
  auto atlas = [&] {
    auto t0 = Clock::now();
    {
      auto set = view::BuildElementSpriteSet(icons, {});
      benchmark::DoNotOptimize(set.get());
    }
    atlasPart += Clock::now() - t0;
  };
  auto copies = [&] {
    auto t0 = Clock::now();
    {
      auto plain = engine::Texture2D::Create(width, height);
      int x = view::kElementAtlasGap;
      for (const auto& [name, entry] : icons) {
        plain->SetPixels32(x, view::kElementAtlasGap, kSide, kSide, entry.sprite->texture->pixels());
        x += kSide + view::kElementAtlasGap;
      }
      plain->Apply();
      benchmark::DoNotOptimize(plain->pixels().data());
    }
    copyPart += Clock::now() - t0;
  };
  // Each side makes and frees its own texture, and they take turns going first, so neither
  // always inherits memory the other just gave back.
  bool atlasFirst = true;
  for (auto _ : state) {
    if (atlasFirst) {
      atlas();
      copies();
    } else {
      copies();
      atlas();
    }
    atlasFirst = !atlasFirst;
  }
  double a = std::chrono::duration<double, std::micro>(atlasPart).count() / double(state.iterations());
  double c = std::chrono::duration<double, std::micro>(copyPart).count() / double(state.iterations());
  state.counters["atlas_us"] = a;
  state.counters["copies_us"] = c;
  state.counters["ratio"] = c > 0 ? a / c : 0;
  engine::Log::SetEnabled(true);
}
BENCHMARK(BM_ElementAtlasVsCopies)->Unit(benchmark::kMicrosecond);

}  // namespace
