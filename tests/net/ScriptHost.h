// What the script-driven net tests share: a "TestNotes.Note(text)" row through which Lua content
// tells the test what happened (and on which thread), the standard modules plus that row, the
// entry globals every content script needs, and frames until a note appears (bounded).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boot/HostModules.h"
#include "boot/core/Settings.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/script/ClassBinding.h"
#include "tests/support/host/HostFixture.h"

namespace net_test {

struct Notes {
  static inline std::mutex mutex;
  static inline std::vector<std::string> texts;
  static inline std::vector<std::thread::id> threads;
  static void Note(std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
    threads.push_back(std::this_thread::get_id());
  }
  static std::vector<std::string> Taken() {
    std::lock_guard lock(mutex);
    return texts;
  }
  static bool AllOn(std::thread::id id) {
    std::lock_guard lock(mutex);
    for (std::thread::id t : threads)
      if (t != id) return false;
    return true;
  }
  static void Reset() {
    std::lock_guard lock(mutex);
    texts.clear();
    threads.clear();
  }
};

inline void RegisterNotes(script::Registry& r) { r.Add(script::ClassBinding<Notes>("TestNotes").Static("Note", &Notes::Note)); }

inline std::vector<boot::HostModule> ModulesWithNotes() {
  std::vector<boot::HostModule> modules = boot::StandardModules();
  modules.push_back({.name = "notes", .exports = &RegisterNotes});
  return modules;
}

inline constexpr const char* kLifecycle = R"(
  function Awake() end function LuaUpdate(dt) end function LuaFixedUpdate() end
  function LuaLateUpdate() end function LuaOnApplicationPause(p) end function LuaOnApplicationFocus(f) end
  function LuaDestroy() TestNotes.Note("destroy") end
)";

// Frames until the scripts noted `text` (bounded in frames and time).
inline bool FramesUntilNoted(gorse::test::HostFixture& fixture, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    fixture.Frames(1);
    for (const std::string& t : Notes::Taken())
      if (t == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A clean start for each test: no settings, no preferences open, no notes; and the same after.
// UseService starts the network manager with one service whose logical URL maps onto `mirror`.
class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::Instance().Clear();
    engine::PlayerPrefs::Close();
    Notes::Reset();
  }
  void TearDown() override {
    Settings::Instance().Clear();
    engine::PlayerPrefs::Close();
  }
  static void UseService(const std::string& name, const std::string& url, const std::string& mirror) {
    Settings::Instance().Set("NET_MANAGER", "true");
    Settings::Instance().Set("NET_SERVER_TABLE", R"({"services":[{"name":")" + name + R"(","url":")" + url +
                                                     R"(","mirrors":[")" + mirror + R"("]}],"pings":[]})");
  }
};

}  // namespace net_test
