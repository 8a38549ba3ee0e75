// Small helpers for bridge tests: an environment, log capture, run-and-read-back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "platform/script/LuaEnv.h"

namespace script::test {

// Collects error lines (text and stack) for the scope.
class ErrorLog {
 public:
  ErrorLog()
      : m_listener([this](const engine::LogMessage& m) {
          if (m.level == engine::LogLevel::Error) {
            texts.emplace_back(m.text);
            stacks.emplace_back(m.stack);
          }
        }) {
    engine::Log::SetConsoleOutput(false);
  }
  ~ErrorLog() { engine::Log::SetConsoleOutput(true); }
  bool Contains(std::string_view needle) const {
    for (const auto& t : texts)
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> texts;
  std::vector<std::string> stacks;

 private:
  engine::ScopedLogListener m_listener;
};

// Runs code that must succeed.
inline void RunLua(LuaEnv& env, const std::string& code) {
  ASSERT_EQ(env.DoString(code, "test"), CallStatus::Ok) << code;
}

// The global's value as text (tostring), for assertions.
inline std::string GlobalText(LuaEnv& env, const std::string& name) {
  env.DoString("__t = tostring(" + name + ")", "read");
  return env.Globals().Get<std::string>("__t").value_or("<none>");
}

}  // namespace script::test
