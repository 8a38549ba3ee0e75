// The demo content of `make demo`: a content directory with a demo.json is run by these few
// components, which exercise the engine the way a game does: scenes and a survivor object,
// physics steps, routines, tweens, UI clicks, player prefs. A content kind of the host.
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "boot/ContentKinds.h"
#include "boot/Host.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ExecuteEvents.h"
#include "platform/engine/Files.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Time.h"

namespace {

namespace fs = std::filesystem;

// Until the start-up chain and the Lua host arrive, a content directory with a demo.json is run
// by these few components, which exercise the engine the way a game does: scenes and a
// survivor object, physics steps, routines, tweens, UI clicks, player prefs.

struct DemoButtonSpec {
  std::string name;
  // Position and size in canvas units, with x and y measured from the canvas's lower-left corner
  // to the button's own.
  engine::Rect rect;
  // Scene to load on a click; when empty, a click is only logged and counted.
  std::string loads;
};
struct DemoSceneSpec {
  std::vector<std::pair<std::string, float>> spinners;  // name, degrees per second
  std::vector<DemoButtonSpec> buttons;
};
// What ParseDemo read from demo.json. After a successful parse, firstScene is a key of scenes.
struct DemoSpec {
  std::string firstScene;
  std::map<std::string, DemoSceneSpec> scenes;
  // Game time at which the run ends; zero or less means it goes on until something else stops it.
  double quitAfterSeconds = 0;
};

// Turns its object about z with one endless tween, so no per-frame update is needed. A positive
// speed turns towards negative angles.
class DemoSpinner : public engine::Component {
 public:
  explicit DemoSpinner(float degreesPerSecond) : m_speed(degreesPerSecond) {}

 protected:
  void Start() override {
    // The tween covers one full turn, so the speed becomes a duration: 90 degrees a second gives
    // 360 / 90 = 4 seconds.
    float seconds = m_speed != 0 ? 360.f / std::fabs(m_speed) : 1.f;
    // Linear easing keeps the speed even across the joint between turns, and incremental loops
    // carry on from the angle reached.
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
    // The count lives in the player prefs rather than in the component, so it outlasts this
    // button, its scene and the run.
    engine::PlayerPrefs::SetInt("DemoClicks", engine::PlayerPrefs::GetInt("DemoClicks") + 1);
    if (!m_loads.empty()) engine().scenes().LoadScene(m_loads);
  }

 private:
  std::string m_loads;
};

// Lives on a survivor object for the whole run.
class DemoDirector : public engine::Component {
 public:
  // Takes over the spec but only refers to the loop, which must outlive this component.
  DemoDirector(DemoSpec spec, engine::Loop& loop) : m_spec(std::move(spec)), m_loop(loop) {}

 protected:
  void Awake() override {
    int runs = engine::PlayerPrefs::GetInt("DemoRuns") + 1;
    engine::PlayerPrefs::SetInt("DemoRuns", runs);
    // Saved at once, so that a run which ends abruptly is still counted.
    engine::PlayerPrefs::Save();
    engine::Log::Infof("demo: run #{} (writable directory {})", runs, engine::Application::PersistentDataPath().string());
  }
  void Start() override {
    engine().routines().Start(Script(), this);
    // The returned handle is kept because OnDestroy needs it to take the listener off again.
    m_sceneLoaded = engine().scenes().AddSceneLoaded([](engine::Scene& s, engine::LoadSceneMode) {
      engine::Log::Infof("scene {} loaded with {} root objects", s.name(), s.rootCount());
    });
  }
  void FixedUpdate() override { ++m_physicsSteps; }
  void Update() override {
    if (engine::Time::time() >= m_nextReport) {
      // Advancing by one, instead of restarting from the current time, keeps reports on whole
      // seconds. After a long frame they catch up one per frame: at t=3.4 with 1 due, three
      // successive frames report before 4 is next.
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
    // The limit counts from the start of game time, so what has already passed is taken off: a
    // limit of 10 reached here at 0.5 waits 9.5 seconds.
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

// Fills spec from the JSON text. On failure it returns false with a reason in error, which must
// not be null, and spec may already hold some scenes.
bool ParseDemo(const std::string& text, DemoSpec& spec, std::string* error) {
  rapidjson::Document doc;
  if (!engine::ParseJson(text, doc, "invalid JSON", error)) return false;
  // A missing field or one of another type quietly gives the fallback: "x": "12" reads as 0.
  auto num = [](const rapidjson::Value& v, const char* key, double fallback) {
    return v.IsObject() && v.HasMember(key) && v[key].IsNumber() ? v[key].GetDouble() : fallback;
  };
  // A float field: a finite double beyond the float range has no float value (the cast would
  // be undefined), so such a field is refused by name.
  std::string badField;
  // Returns the fallback for a bad field and remembers the first such name, so reading goes on and
  // the scene loop reports it. For example, 1e39 is a valid double but above the float limit of
  // about 3.4e38.
  auto flt = [&](const rapidjson::Value& v, const char* key, double fallback) {
    const double d = num(v, key, fallback);
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
      if (badField.empty()) badField = key;
      return static_cast<float>(fallback);
    }
    return static_cast<float>(d);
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
        scene.spinners.emplace_back(str(sp, "name"), flt(sp, "degreesPerSecond", 90));
    if (s.value.HasMember("buttons") && s.value["buttons"].IsArray())
      for (auto& b : s.value["buttons"].GetArray())
        scene.buttons.push_back({str(b, "name"),
                                 {flt(b, "x", 0), flt(b, "y", 0), flt(b, "width", 100), flt(b, "height", 100)},
                                 str(b, "loads")});
    // Checked once per scene, before it is stored, so the message can name the scene as well as
    // the field.
    if (!badField.empty()) {
      *error = fmt::format("scene '{}': \"{}\" must be a number in the float range", s.name.GetString(), badField);
      return false;
    }
    // Assignment means that a scene name given twice keeps its last definition.
    spec.scenes[s.name.GetString()] = std::move(scene);
  }
  spec.firstScene = str(doc, "firstScene");
  // A missing firstScene reads as an empty name, so it is normally refused here too.
  if (spec.scenes.find(spec.firstScene) == spec.scenes.end()) {
    *error = fmt::format("\"firstScene\" names no scene: '{}'", spec.firstScene);
    return false;
  }
  spec.quitAfterSeconds = num(doc, "quitAfterSeconds", 0);
  return true;
}

// Reads the spec, registers a builder for each scene, creates the director, then loads the first
// scene; the load comes last because it needs the registrations.
bool StartDemo(boot::Host& host, const fs::path& demoFile, std::string* error) {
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
  engine::Engine& eng = host.engine();
  for (const auto& [name, scene] : spec.scenes) {
    // The builder captures its scene by value, since spec is local and is moved away below; the
    // engine is captured by reference and must outlive the registration.
    eng.scenes().RegisterScene(name, [&eng, scene](engine::Scene&) {
      for (const auto& [spinnerName, speed] : scene.spinners)
        eng.CreateObject(spinnerName)->AddComponent<DemoSpinner>(speed);
      if (scene.buttons.empty()) return;
      engine::SceneObject* canvas = eng.CreateUIObject("Canvas");
      // Anchors at opposite corners with a zero size delta make the canvas fill its parent.
      canvas->rectTransform()->SetAnchorMin({0, 0});
      canvas->rectTransform()->SetAnchorMax({1, 1});
      canvas->rectTransform()->SetSizeDelta({0, 0});
      for (const auto& b : scene.buttons) {
        engine::SceneObject* button = eng.CreateUIObject(b.name, canvas);
        auto* rt = button->rectTransform();
        // With anchors and pivot all at the lower-left corner, the rect applies directly: x 20 and
        // width 100 span 20 to 120.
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
  // Marked before the first load, so that scene changes leave the director and its counters alive.
  eng.scenes().DontDestroyOnLoad(director);
  // Copied out first, because the next statement moves spec and leaves its strings unspecified.
  std::string first = spec.firstScene;
  director->AddComponent<DemoDirector>(std::move(spec), host.loop());
  eng.scenes().LoadScene(first);
  return true;
}

boot::ContentKindRegistration g_demo{{
    .name = "demo",
    .expects = "demo.json",
    .detects =
        [](const fs::path& dir) {
          std::error_code ec;
          // With the error code overload, a path that cannot be examined counts as no match
          // instead of throwing.
          return fs::is_regular_file(dir / "demo.json", ec);
        },
    .start = [](boot::Host& host, const fs::path& dir, std::string* error) { return StartDemo(host, dir / "demo.json", error); },
}};

}  // namespace
