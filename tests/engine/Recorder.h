// A component that writes every lifecycle hook it receives into a shared journal, so tests can
// compare whole call sequences. Optional per-hook actions let a test act from inside a hook.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "platform/engine/SceneObject.h"

namespace gorse::test {

using Journal = std::vector<std::string>;

class Recorder : public engine::Component {
 public:
  Recorder(Journal* journal, std::string label = {}) : m_journal(journal), m_label(std::move(label)) {}

  // Runs at the hook (after journalling it). A hook named in `throwIn` throws instead.
  std::map<std::string, std::function<void()>> on;
  std::string throwIn;
  bool recordFrames = true;  // Update/FixedUpdate/LateUpdate entries

 protected:
  void Awake() override { Hit("Awake"); }
  void OnEnable() override { Hit("OnEnable"); }
  void Start() override { Hit("Start"); }
  void FixedUpdate() override { Hit("FixedUpdate", recordFrames); }
  void Update() override { Hit("Update", recordFrames); }
  void LateUpdate() override { Hit("LateUpdate", recordFrames); }
  void OnApplicationPause(bool p) override { Hit(p ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationFocus(bool f) override { Hit(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationQuit() override { Hit("Quit"); }
  void OnDisable() override { Hit("OnDisable"); }
  void OnDestroy() override { Hit("OnDestroy"); }

 private:
  void Hit(const std::string& hook, bool record = true) {
    if (record) m_journal->push_back(Label() + "." + hook);
    if (hook == throwIn) throw std::runtime_error("boom in " + hook);
    if (auto it = on.find(hook); it != on.end() && it->second) it->second();
  }
  std::string Label() const { return m_label.empty() ? sceneObject()->name() : m_label; }

  Journal* m_journal;
  std::string m_label;
};

// A fixed-step engine (0.02 s) with a journal for Recorders and a quiet console.
class JournalTest : public testing::Test {
 protected:
  JournalTest() { engine::Log::SetConsoleOutput(false); }
  ~JournalTest() override { engine::Log::SetConsoleOutput(true); }

  Journal Take() {
    Journal out;
    out.swap(journal);
    return out;
  }

  Journal journal;
  engine::Engine eng;
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
};

}  // namespace gorse::test
