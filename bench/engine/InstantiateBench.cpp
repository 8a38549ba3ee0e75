// Copying a list row (Instantiate of a shipped, inactive row template) against building the same
// row by hand with the same settings, alternately in one run: "ratio" is the copy over the
// build, what a game pays for making rows from a template instead of from code.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/Selectables.h"
#include "platform/engine/ui/Text.h"

namespace {

using namespace engine;

SceneObject* Child(Engine& e, const char* name, SceneObject* parent, Vector2 size) {
  SceneObject* o = e.CreateUIObject(name, parent);
  o->rectTransform()->SetSizeDelta(size);
  o->AddComponent<Image>()->color = {0.9f, 0.9f, 0.9f, 1};
  return o;
}

// A shop row: an icon, a title, a quality drop-down, a name field, a buy button with its label
// and a favourite toggle, laid out in a row. Built inactive, as content ships a template.
SceneObject* BuildRow(Engine& e, SceneObject* parent) {
  SceneObject* row = e.CreateUIObject("Row", parent);
  row->SetActive(false);
  row->rectTransform()->SetSizeDelta({1080, 120});
  row->AddComponent<Image>();
  auto* layout = row->AddComponent<HorizontalLayoutGroup>();
  layout->spacing = 12;
  layout->childControlWidth = false;
  Child(e, "Icon", row, {100, 100});
  Child(e, "Title", row, {300, 60})->AddComponent<Text>()->text = "Iron sword";
  auto* quality = Child(e, "Quality", row, {200, 60})->AddComponent<Dropdown>();
  quality->AddOptions({"Common", "Rare", "Epic"});
  quality->SetValue(1, false);
  SceneObject* name = Child(e, "Name", row, {240, 60});
  auto* field = name->AddComponent<InputField>();
  field->SetCharacterLimit(12);
  field->SetText("sword", false);
  Child(e, "Text", name, {220, 50})->AddComponent<Text>()->text = "sword";
  SceneObject* buy = Child(e, "Buy", row, {160, 80});
  buy->AddComponent<Button>();
  Child(e, "Label", buy, {140, 60})->AddComponent<Text>()->text = "Buy";
  Child(e, "Favourite", row, {60, 60})->AddComponent<Toggle>()->SetIsOn(true, false);
  return row;
}

void BM_InstantiateRowRatio(benchmark::State& state) {
  Log::SetConsoleOutput(false);
  Engine eng;
  Loop loop{eng, {.fixedStepSeconds = 0.02}};
  SceneObject* list = eng.CreateUIObject("List");
  SceneObject* tmpl = BuildRow(eng, nullptr);
  using Clock = std::chrono::steady_clock;
  Clock::duration copyPart{}, buildPart{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    SceneObject* copy = eng.Instantiate(*tmpl, list);
    benchmark::DoNotOptimize(copy);
    auto t1 = Clock::now();
    SceneObject* built = BuildRow(eng, list);
    benchmark::DoNotOptimize(built);
    auto t2 = Clock::now();
    copyPart += t1 - t0;
    buildPart += t2 - t1;
    state.PauseTiming();
    eng.Destroy(copy);
    eng.Destroy(built);
    loop.RunFrame();
    state.ResumeTiming();
  }
  auto perIteration = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(state.iterations());
  };
  double c = perIteration(copyPart), b = perIteration(buildPart);
  state.counters["instantiate_ns"] = c;
  state.counters["build_ns"] = b;
  state.counters["ratio"] = b > 0 ? c / b : 0;
  Log::SetConsoleOutput(true);
}
BENCHMARK(BM_InstantiateRowRatio);

}  // namespace
