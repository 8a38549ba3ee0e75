// A headless engine with a LuaManager, for the scripting host's tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lua/LuaManager.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Loop.h"
#include "tests/support/TempDir.h"

namespace lua::test {

// The globals every entry script of the tests defines; each call is recorded in `calls`.
inline const char* kRecordingEntry = R"(
calls = {}
local function rec(s) calls[#calls + 1] = s end
function Awake() rec('Awake') end
function Start() rec('Start') end
function LuaUpdate(dt) rec('U') end
function LuaFixedUpdate() rec('F') end
function LuaLateUpdate() rec('L') end
function LuaOnApplicationPause(p) rec('P' .. tostring(p)) end
function LuaOnApplicationFocus(f) rec('Focus' .. tostring(f)) end
function LuaDestroy() rec('Destroy') end
classes = {}
function CreateLuaComponentByName(go, name)
  local class = classes[name]
  if not class then return nil end
  local t = setmetatable({gameObject = go}, {__index = class})
  rec('create:' .. name)
  return t
end
)";

// Console output off for the whole fixture, the engine's teardown included.
struct QuietLog {
  QuietLog() { engine::Log::SetConsoleOutput(false); }
  // Turns the console output back on, whatever it was before the constructor ran.
  ~QuietLog() { engine::Log::SetConsoleOutput(true); }
};

// Member order matters. Members are destroyed in reverse, so the listener goes first and cannot
// write to a dead errors vector, the loop goes before the engine it refers to, and quiet goes last
// so that teardown stays silent.
class LuaHostTest : public ::testing::Test {
 protected:
  LuaHostTest()
      : m_listener([this](const engine::LogMessage& m) {
          // Warnings and plain messages are ignored, so an empty vector means no errors, not an
          // empty log.
          if (m.level == engine::LogLevel::Error) errors.emplace_back(m.text);
        }) {
    engine::Application::SetPersistentDataPath(dataDir.path());  // never the user's directory
    managerObject = eng.CreateObject("LuaManager");
    manager = managerObject->AddComponent<LuaManager>();
  }

  // A failed Initialize is not reported here; tests look at Initialized() or the collected errors.
  void Start(const std::string& entry, LuaAssetsMap map = {}) {
    manager->LuaEntry = {"main", entry};
    manager->Initialize(std::move(map));
  }
  // tostring(expr) in the running environment.
  std::string Eval(const std::string& expr) {
    // The expression is wrapped in tostring, so nil and booleans come back as the texts "nil" and
    // "false".
    script::LuaEnv* env = manager->Environment();
    if (env == nullptr) return "<no env>";
    env->DoString("__v = tostring(" + expr + ")", "eval");
    return env->Globals().Get<std::string>("__v").value_or("<none>");
  }
  std::string Calls() { return Eval("table.concat(calls, ' ')"); }
  // ASSERT_EQ leaves only this helper when it fails: the test is marked as failed, but its next
  // lines still run.
  void Lua(const std::string& code) { ASSERT_EQ(manager->Environment()->DoString(code, "test"), script::CallStatus::Ok); }
  bool ErrorContains(std::string_view needle) const {
    for (const auto& e : errors)
      if (e.find(needle) != std::string::npos) return true;
    return false;
  }

  QuietLog quiet;
  gorse::test::TempDir dataDir;
  std::vector<std::string> errors;
  engine::Engine eng;
  // With a fixed step of 0.02 s, a frame of the same length gives one physics step.
  engine::Loop loop{eng, {.fixedStepSeconds = 0.02}};
  engine::SceneObject* managerObject;
  LuaManager* manager;

 private:
  engine::ScopedLogListener m_listener;
};

// Copies the text byte for byte, without a terminating NUL.
inline std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace lua::test
