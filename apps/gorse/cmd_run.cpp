// `gorse run CONTENT_DIR [--frames N] [--fixed-step SECONDS] [--writable DIR] [--settings FILE] [--input FILE]`
// runs content headless: checks the arguments, prepares the writable directory and settings,
// creates the engine and its loop, hands the content to StartContent (the seam where the
// start-up chain plugs in) and runs frames until the content quits, the frame budget ends or
// SIGINT/SIGTERM arrives. The shutdown (quit callbacks, prefs saved, objects torn down) always runs.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/HostOptions.h"
#include "boot/core/Settings.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ExecuteEvents.h"
#include "platform/engine/Files.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/InputScript.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Time.h"

namespace {

namespace fs = std::filesystem;
using namespace gorse::cli;

struct RunOptions {
  std::string contentDir;
  std::string frames;     // text, validated by hand for a clear message on "-5" or "ten"
  std::string fixedStep;
  std::string writable;
  std::string settings;
  std::string input;
};

struct RunContext {
  fs::path contentDir;
  engine::Engine& engine;
  engine::Loop& loop;
};

// ---- demo content --------------------------------------------------------------------------
// Until the start-up chain and the Lua host arrive, a content directory with a demo.json is run
// by these few components, which exercise the engine the way a game does: scenes and a
// survivor object, physics steps, routines, tweens, UI clicks, player prefs.

struct DemoButtonSpec {
  std::string name;
  engine::Rect rect;
  std::string loads;
};
struct DemoSceneSpec {
  std::vector<std::pair<std::string, float>> spinners;  // name, degrees per second
  std::vector<DemoButtonSpec> buttons;
};
struct DemoSpec {
  std::string firstScene;
  std::map<std::string, DemoSceneSpec> scenes;
  double quitAfterSeconds = 0;
};

class DemoSpinner : public engine::Component {
 public:
  explicit DemoSpinner(float degreesPerSecond) : m_speed(degreesPerSecond) {}

 protected:
  void Start() override {
    float seconds = m_speed != 0 ? 360.f / std::fabs(m_speed) : 1.f;
    engine().tweens()
        .LocalRotateBy(transform(), {0, 0, m_speed < 0 ? 360.f : -360.f}, seconds)
        .SetEase(engine::Ease::Linear)
        .SetLoops(-1, engine::LoopType::Incremental);
    engine::Log::Infof("{} spins at {} degrees a second", sceneObject()->name(), m_speed);
  }
  void OnDestroy() override {
    engine::Log::Infof("{} stopped at {:.1f} degrees", sceneObject()->name(), transform()->localEulerAngles().z);
  }

 private:
  float m_speed;
};

class DemoButton : public engine::Component, public engine::IPointerClickHandler {
 public:
  explicit DemoButton(std::string loads) : m_loads(std::move(loads)) {}
  void OnPointerClick(engine::PointerEventData& data) override {
    engine::Log::Infof("{} clicked (pointer {}, at {:.0f},{:.0f})", sceneObject()->name(), data.pointerId,
                       data.position.x, data.position.y);
    engine::PlayerPrefs::SetInt("DemoClicks", engine::PlayerPrefs::GetInt("DemoClicks") + 1);
    if (!m_loads.empty()) engine().scenes().LoadScene(m_loads);
  }

 private:
  std::string m_loads;
};

// Lives on a survivor object for the whole run.
class DemoDirector : public engine::Component {
 public:
  DemoDirector(DemoSpec spec, engine::Loop& loop) : m_spec(std::move(spec)), m_loop(loop) {}

 protected:
  void Awake() override {
    int runs = engine::PlayerPrefs::GetInt("DemoRuns") + 1;
    engine::PlayerPrefs::SetInt("DemoRuns", runs);
    engine::PlayerPrefs::Save();
    engine::Log::Infof("demo: run #{} (writable directory {})", runs, engine::Application::PersistentDataPath().string());
  }
  void Start() override {
    engine().routines().Start(Script(), this);
    m_sceneLoaded = engine().scenes().AddSceneLoaded([](engine::Scene& s, engine::LoadSceneMode) {
      engine::Log::Infof("scene {} loaded with {} root objects", s.name(), s.rootCount());
    });
  }
  void FixedUpdate() override { ++m_physicsSteps; }
  void Update() override {
    if (engine::Time::time() >= m_nextReport) {
      m_nextReport += 1;
      engine::Log::Infof("t={:.2f}s frame {} physics steps {} objects {}", engine::Time::time(),
                         engine::Time::frameCount(), m_physicsSteps, engine().objectCount());
    }
  }
  void OnApplicationPause(bool paused) override { engine::Log::Info(paused ? "demo: paused" : "demo: resumed"); }
  void OnApplicationFocus(bool focused) override {
    engine::Log::Info(focused ? "demo: focus gained" : "demo: focus lost");
  }
  void OnApplicationQuit() override {
    engine::Log::Infof("demo: quitting after {} frames, {} physics steps, {} clicks in total",
                       engine::Time::frameCount(), m_physicsSteps, engine::PlayerPrefs::GetInt("DemoClicks"));
  }
  void OnDestroy() override { engine().scenes().RemoveListener(m_sceneLoaded); }

 private:
  // Game time only (no wall-clock waits), so a fixed-step run prints the same log every time.
  engine::Routine Script() {
    if (m_spec.quitAfterSeconds <= 0) co_return;
    co_await engine::WaitSeconds(m_spec.quitAfterSeconds - engine::Time::timeAsDouble());
    engine::Log::Info("demo: script finished, quitting");
    m_loop.RequestQuit();
  }

  DemoSpec m_spec;
  engine::Loop& m_loop;
  int64_t m_physicsSteps = 0;
  float m_nextReport = 1;
  int m_sceneLoaded = 0;
};

bool ParseDemo(const std::string& text, DemoSpec& spec, std::string* error) {
  rapidjson::Document doc;
  if (!engine::ParseJson(text, doc, "invalid JSON", error)) return false;
  auto num = [](const rapidjson::Value& v, const char* key, double fallback) {
    return v.IsObject() && v.HasMember(key) && v[key].IsNumber() ? v[key].GetDouble() : fallback;
  };
  auto str = [](const rapidjson::Value& v, const char* key) {
    return v.IsObject() && v.HasMember(key) && v[key].IsString() ? std::string(v[key].GetString()) : std::string();
  };
  if (!doc.IsObject() || !doc.HasMember("scenes") || !doc["scenes"].IsObject()) {
    *error = "expected an object with a \"scenes\" object";
    return false;
  }
  for (auto& s : doc["scenes"].GetObject()) {
    if (!s.value.IsObject()) {
      *error = fmt::format("scene '{}' is not an object", s.name.GetString());
      return false;
    }
    DemoSceneSpec scene;
    if (s.value.HasMember("spinners") && s.value["spinners"].IsArray())
      for (auto& sp : s.value["spinners"].GetArray())
        scene.spinners.emplace_back(str(sp, "name"), static_cast<float>(num(sp, "degreesPerSecond", 90)));
    if (s.value.HasMember("buttons") && s.value["buttons"].IsArray())
      for (auto& b : s.value["buttons"].GetArray())
        scene.buttons.push_back({str(b, "name"),
                                 {static_cast<float>(num(b, "x", 0)), static_cast<float>(num(b, "y", 0)),
                                  static_cast<float>(num(b, "width", 100)), static_cast<float>(num(b, "height", 100))},
                                 str(b, "loads")});
    spec.scenes[s.name.GetString()] = std::move(scene);
  }
  spec.firstScene = str(doc, "firstScene");
  if (spec.scenes.find(spec.firstScene) == spec.scenes.end()) {
    *error = fmt::format("\"firstScene\" names no scene: '{}'", spec.firstScene);
    return false;
  }
  spec.quitAfterSeconds = num(doc, "quitAfterSeconds", 0);
  return true;
}

bool StartDemo(RunContext& ctx, const fs::path& demoFile, std::string* error) {
  std::string readError;
  auto text = engine::ReadFileText(demoFile, &readError);
  if (!text) {
    *error = readError;
    return false;
  }
  DemoSpec spec;
  if (!ParseDemo(*text, spec, error)) {
    *error = fmt::format("{}: {}", demoFile.string(), *error);
    return false;
  }
  engine::Engine& eng = ctx.engine;
  for (const auto& [name, scene] : spec.scenes) {
    eng.scenes().RegisterScene(name, [&eng, scene](engine::Scene&) {
      for (const auto& [spinnerName, speed] : scene.spinners)
        eng.CreateObject(spinnerName)->AddComponent<DemoSpinner>(speed);
      if (scene.buttons.empty()) return;
      engine::SceneObject* canvas = eng.CreateUIObject("Canvas");
      canvas->rectTransform()->SetAnchorMin({0, 0});
      canvas->rectTransform()->SetAnchorMax({1, 1});
      canvas->rectTransform()->SetSizeDelta({0, 0});
      for (const auto& b : scene.buttons) {
        engine::SceneObject* button = eng.CreateUIObject(b.name, canvas);
        auto* rt = button->rectTransform();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition({b.rect.x, b.rect.y});
        rt->SetSizeDelta({b.rect.width, b.rect.height});
        button->AddComponent<engine::Graphic>();
        button->AddComponent<DemoButton>(b.loads);
      }
    });
  }
  engine::SceneObject* director = eng.CreateObject("DemoDirector");
  eng.scenes().DontDestroyOnLoad(director);
  std::string first = spec.firstScene;
  director->AddComponent<DemoDirector>(std::move(spec), ctx.loop);
  eng.scenes().LoadScene(first);
  return true;
}

// The seam where content starts. Today: the demo host. The start-up chain (settings, data
// configuration, scripts handed to the Lua environment) plugs in here; whatever it creates
// runs in ctx.engine, driven by ctx.loop. Returns false with a reason when the directory holds
// nothing runnable.
bool StartContent(RunContext& ctx, std::string* error) {
  fs::path demo = ctx.contentDir / "demo.json";
  std::error_code ec;
  if (fs::is_regular_file(demo, ec)) return StartDemo(ctx, demo, error);
  *error = fmt::format("{} holds no runnable content (expected demo.json)", ctx.contentDir.string());
  return false;
}

// ---- scripted input (--input FILE): platform/engine/InputScript.h -------------------------

using InputEvent = engine::ScriptedInputEvent;

// Hands the events of `frame` to the engine; called between frames, so they are processed in it.
// A quit makes its frame the last one: it is asked for at that frame's end.
void Deliver(const std::vector<InputEvent>& events, size_t& next, int64_t frame, engine::Engine& eng, engine::Loop& loop,
             int64_t& quitFrame) {
  for (; next < events.size() && events[next].frame <= frame; ++next) {
    const InputEvent& e = events[next];
    engine::EventSystem& ui = eng.events();
    if (e.type == "down") ui.InjectPointerDown(e.pointer, e.position);
    else if (e.type == "move") ui.InjectPointerMove(e.pointer, e.position);
    else if (e.type == "up") ui.InjectPointerUp(e.pointer, e.position);
    else if (e.type == "tap") ui.InjectTap(e.pointer, e.position);
    else if (e.type == "scroll") ui.InjectScroll(e.pointer, e.position, e.delta);
    else if (e.type == "leave") ui.InjectPointerLeave(e.pointer);
    else if (e.type == "pause") loop.InjectPause(true);
    else if (e.type == "resume") loop.InjectPause(false);
    else if (e.type == "focus") loop.InjectFocus(true);
    else if (e.type == "unfocus") loop.InjectFocus(false);
    else if (e.type == "quit" && (quitFrame < 0 || e.frame < quitFrame)) quitFrame = e.frame;
  }
}

// ---- the command ---------------------------------------------------------------------------

std::atomic<bool> g_stopRequested{false};
extern "C" void OnStopSignal(int) { g_stopRequested.store(true); }

int Usage(const std::string& message) {
  fmt::print(stderr, "gorse run: {}\n", message);
  return kExitUsage;
}

bool ParseFrames(const std::string& text, int64_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last && out >= 0;
}

bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(out) && out > 0 && out <= 10;
}

int RunContentCommand(const RunOptions& opts) {
  int64_t frames = -1;
  if (!opts.frames.empty() && !ParseFrames(opts.frames, frames))
    return Usage(fmt::format("--frames needs a whole number of frames, 0 or more (got '{}')", opts.frames));
  double step = 0;
  if (!opts.fixedStep.empty() && !ParseSeconds(opts.fixedStep, step))
    return Usage(fmt::format("--fixed-step needs seconds per frame, more than 0 and at most 10 (got '{}')", opts.fixedStep));

  std::error_code ec;
  fs::path content(opts.contentDir);
  if (!fs::exists(content, ec)) return Usage(fmt::format("content directory {} does not exist", content.string()));
  if (!fs::is_directory(content, ec)) return Usage(fmt::format("{} is not a directory", content.string()));
  fs::directory_iterator probe(content, ec);
  if (ec) return Usage(fmt::format("content directory {} cannot be read: {}", content.string(), ec.message()));

  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) return Usage(error);
  }
  std::vector<InputEvent> input;
  if (!opts.input.empty()) {
    std::string error;
    auto text = engine::ReadFileText(opts.input, &error);
    if (!text) return Usage(fmt::format("input file: {}", error));
    if (!engine::ParseInputScript(*text, input, &error)) return Usage(fmt::format("input file {}: {}", opts.input, error));
  }
  if (!opts.writable.empty()) {
    if (std::string error = UseWritableDirectory(opts.writable); !error.empty()) return Usage(error);
  }

  engine::Engine eng;
  engine::Loop loop(eng, {.fixedStepSeconds = step, .targetFrameRate = 60});
  engine::Log::Infof("gorse run {} ({}, {})", content.string(),
                     step > 0 ? fmt::format("fixed step {} s", step) : std::string("real time, 60 fps"),
                     frames >= 0 ? fmt::format("{} frames", frames) : std::string("until quit"));

  RunContext ctx{fs::absolute(content, ec), eng, loop};
  std::string error;
  if (!StartContent(ctx, &error)) {
    engine::Log::Errorf("gorse run: {}", error);
    return kExitFailure;
  }

  g_stopRequested = false;
  struct sigaction action {}, oldInt{}, oldTerm{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  size_t nextInput = 0;
  int64_t quitFrame = -1;
  Deliver(input, nextInput, 1, eng, loop, quitFrame);
  loop.SetEndOfFrameHook([&] {
    if (quitFrame >= 0 && eng.clock().frameCount >= quitFrame) loop.RequestQuit();
    Deliver(input, nextInput, eng.clock().frameCount + 1, eng, loop, quitFrame);
    if (g_stopRequested.load()) {
      engine::Log::Warning("gorse run: stop requested by signal");
      loop.RequestQuit();
    }
  });
  int64_t ran = loop.Run(frames);
  loop.Shutdown();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  engine::Log::Infof("gorse run: {} frames run", ran);
  return kExitOk;
}

CommandRegistration g_run{"run", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "Run content headless: the engine loop with the content's scenes");
  auto opts = std::make_shared<RunOptions>();
  cmd->add_option("CONTENT_DIR", opts->contentDir, "Directory of the content to run")->required();
  cmd->add_option("--frames", opts->frames, "Stop after N frames (default: run until the content quits)")
      ->type_name("N");
  cmd->add_option("--fixed-step", opts->fixedStep, "Advance time by this many seconds every frame (reproducible runs)")
      ->type_name("SECONDS");
  cmd->add_option("--writable", opts->writable, "The writable directory (player prefs, database, downloads)")
      ->type_name("DIR");
  cmd->add_option("--settings", opts->settings, "JSON file of settings overrides")->type_name("FILE");
  cmd->add_option("--input", opts->input,
                  "JSON file of scripted input: pointer events, pause/resume, focus/unfocus, quit, by frame")
      ->type_name("FILE");
  return [opts] { return RunContentCommand(*opts); };
}};

}  // namespace
