// Lua tests written as game scripts write them: a script defines `cases`, a list of
// {name = ..., run = function() ... end, frames = N, check = function() ... end}; the fixture
// runs each case's `run`, then N fixed-step frames, then its `check`, and reports every case
// that raised. `expect(actual, wanted [, what])` and `near(actual, wanted [, eps])` compare.
#pragma once

#include <string>
#include <vector>

#include "tests/lua/LuaTestSupport.h"

namespace engine::test {

inline const char* kCaseHelpers = R"(
function expect(actual, wanted, what)
  if actual ~= wanted then
    error((what or 'value') .. ': expected ' .. tostring(wanted) .. ', got ' .. tostring(actual), 2)
  end
end
function near(actual, wanted, eps, what)
  eps = eps or 1e-3
  if type(actual) ~= 'number' or math.abs(actual - wanted) > eps then
    error((what or 'value') .. ': expected ~' .. tostring(wanted) .. ', got ' .. tostring(actual), 2)
  end
end
-- The error text of f(...), or nil when it does not raise.
function raises(f, ...)
  local ok, err = pcall(f, ...)
  if ok then return nil end
  return tostring(err)
end
function expectRaise(needle, f, ...)
  local err = raises(f, ...)
  if err == nil then error('expected an error containing "' .. needle .. '", got none', 2) end
  if not err:find(needle, 1, true) then error('expected an error containing "' .. needle .. '", got: ' .. err, 2) end
end
)";

// A canvas (`canvasGo`) and `widget(name, x, y, w, h [, parent])`: a UI object with an Image
// whose rectangle's bottom-left corner is at (x, y) in its parent (the canvas by default).
inline const char* kUiWidgetHelpers = R"(
canvasGo = SceneObject.CreateUI('Canvas')
canvasGo:AddComponent('Canvas')
function widget(name, x, y, w, h, parent)
  local go = SceneObject.CreateUI(name, parent or canvasGo)
  local rt = go.rectTransform
  rt.anchorMin = Vector2(0, 0) rt.anchorMax = Vector2(0, 0) rt.pivot = Vector2(0, 0)
  rt.sizeDelta = Vector2(w, h)
  rt.anchoredPosition = Vector2(x, y)
  go:AddComponent('Image')
  return go
end
)";

class ScriptCasesTest : public lua::test::LuaHostTest {
 protected:
  // Starts the host with the recording entry plus the helpers, then runs `script` (which
  // defines `cases`) and every case. Returns "name: error" for each failing case.
  std::vector<std::string> RunCases(const std::string& script) {
    if (manager->Environment() == nullptr) Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    script::LuaEnv& env = *manager->Environment();
    std::vector<std::string> failures;
    if (env.DoString(script, "cases") != script::CallStatus::Ok) {
      failures.push_back("the case script failed: " + (errors.empty() ? std::string("?") : errors.back()));
      return failures;
    }
    int count = static_cast<int>(std::stoi(Eval("#cases")));
    for (int i = 1; i <= count; ++i) {
      std::string name = Eval("cases[" + std::to_string(i) + "].name");
      errors.clear();
      std::string self = "cases[" + std::to_string(i) + "]";
      auto step = [&](const std::string& field) {
        std::string code = "local c = " + self + " if c." + field + " then c." + field + "(c) end";
        if (env.DoString(code, name) != script::CallStatus::Ok) {
          failures.push_back(name + " (" + field + "): " + (errors.empty() ? std::string("?") : errors.back()));
          return false;
        }
        return true;
      };
      if (!step("run")) continue;
      int frames = std::stoi(Eval(self + ".frames or 0"));
      if (frames > 0) loop.Run(frames);
      step("check");
    }
    return failures;
  }
};

inline std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace engine::test
