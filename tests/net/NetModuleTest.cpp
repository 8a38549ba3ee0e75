// The network manager inside the standard host, driven by a Lua entry script as shipped content
// would drive it: started by NET_MANAGER with the server table from the settings, its responses
// reaching script callbacks at frames' ends on the main thread, stopped after the engine's
// shutdown; off by default; a bad table stops the start naming the setting.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boot/EntryScript.h"
#include "boot/Host.h"
#include "boot/HostModules.h"
#include "boot/core/Settings.h"
#include "net/NetLibManager.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/script/ClassBinding.h"
#include "tests/support/host/HostFixture.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HostFixture;
using gorse::test::HttpTestServer;

// What the scripts tell the test, and on which thread they said it.
struct Notes {
  static std::mutex mutex;
  static std::vector<std::string> texts;
  static std::vector<std::thread::id> threads;
  static void Note(std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
    threads.push_back(std::this_thread::get_id());
  }
  static std::vector<std::string> Taken() {
    std::lock_guard lock(mutex);
    return texts;
  }
  static void Reset() {
    std::lock_guard lock(mutex);
    texts.clear();
    threads.clear();
  }
};
std::mutex Notes::mutex;
std::vector<std::string> Notes::texts;
std::vector<std::thread::id> Notes::threads;

void RegisterNotes(script::Registry& r) { r.Add(script::ClassBinding<Notes>("TestNotes").Static("Note", &Notes::Note)); }

std::vector<boot::HostModule> ModulesWithNotes() {
  std::vector<boot::HostModule> modules = boot::StandardModules();
  modules.push_back({.name = "notes", .exports = &RegisterNotes});
  return modules;
}

constexpr const char* kLifecycle = R"(
  function Awake() end function LuaUpdate(dt) end function LuaFixedUpdate() end
  function LuaLateUpdate() end function LuaOnApplicationPause(p) end function LuaOnApplicationFocus(f) end
  function LuaDestroy() TestNotes.Note("destroy") end
)";

class NetModuleTest : public ::testing::Test {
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
  void UseServer(const HttpTestServer& server) {
    Settings::Instance().Set("NET_MANAGER", "true");
    Settings::Instance().Set("NET_SERVER_TABLE",
                             R"({"services":[{"name":"logic","url":"http://logic.game.invalid/","mirrors":[")" +
                                 server.BaseUrl() + R"(/"]}],"pings":[]})");
  }
  // Frames until the scripts noted `text` (bounded in frames and time).
  static bool FramesUntilNoted(HostFixture& fixture, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      fixture.Frames(1);
      for (const std::string& t : Notes::Taken())
        if (t == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  HttpTestServer server;
};

TEST_F(NetModuleTest, ScriptRequestsAreAnsweredAtAFramesEndOnTheMainThreadAndTheManagerStopsAtShutdown) {
  UseServer(server);
  const std::thread::id mainThread = std::this_thread::get_id();
  {
    HostFixture fixture(ModulesWithNotes());
    ASSERT_NE(net::NetLibManager::Instance(), nullptr);
    boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
      function Start()
        local req = NetLibManager.Instance:CreateHttpRequest("http://logic.game.invalid/bytes/300", "GET", 5000)
        req:SetCallback(function(resp)
          TestNotes.Note("answer " .. resp.Status .. " " .. #resp:GetBody())
        end)
        TestNotes.Note(req:Send() and "sent" or "refused")
      end
    )",
                            {});
    ASSERT_TRUE(entry.started());
    EXPECT_EQ(Notes::Taken(), std::vector<std::string>{"sent"}) << "nothing is answered before a frame ends";
    ASSERT_TRUE(FramesUntilNoted(fixture, "answer 200 300")) << testing::PrintToString(fixture.errors());
    EXPECT_EQ(server.Requests().at(0).target, "/bytes/300") << "the logical host is mapped onto the mirror";
    EXPECT_TRUE(fixture.host().Shutdown());
    EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
    EXPECT_EQ(entry.errors(), 0u) << testing::PrintToString(fixture.errors());
  }
  EXPECT_EQ(Notes::Taken(), (std::vector<std::string>{"sent", "answer 200 300", "destroy"}));
  for (std::thread::id id : Notes::threads) EXPECT_EQ(id, mainThread);
}

TEST_F(NetModuleTest, RequestsStillRunningAtShutdownReachNoScript) {
  UseServer(server);
  {
    HostFixture fixture(ModulesWithNotes());
    boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
      function Start()
        local req = NetLibManager.Instance:CreateHttpRequest("http://logic.game.invalid/stall-headers", "GET", 0)
        req:SetCallback(function(resp) TestNotes.Note("answer " .. resp.Rcode) end)
        req:Send()
      end
    )",
                            {});
    ASSERT_TRUE(entry.started());
    ASSERT_TRUE(server.WaitFor([&] { return server.Requests().size() == 1; }));
    fixture.Frames(3);
    EXPECT_TRUE(fixture.host().Shutdown());
  }
  EXPECT_EQ(Notes::Taken(), std::vector<std::string>{"destroy"});
}

TEST_F(NetModuleTest, WithoutTheSettingNoManagerStarts) {
  HostFixture fixture(ModulesWithNotes());
  EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
  boot::EntryScript entry(fixture.host(), "net",
                          std::string(kLifecycle) + "function Start() TestNotes.Note(tostring(NetLibManager.Instance)) end", {});
  ASSERT_TRUE(entry.started());
  fixture.Frames(2);
  EXPECT_EQ(Notes::Taken(), std::vector<std::string>{"nil"});
}

TEST_F(NetModuleTest, AServerTableThatCannotBeUsedStopsTheStartNamingTheSetting) {
  struct Case {
    const char* table;
    const char* fragment;
  } cases[] = {
      {"{\"services\":[", "net: NET_SERVER_TABLE: the server table:"},
      {"{\"services\":[{\"name\":\"logic\"}]}", "net: NET_SERVER_TABLE: every service needs a \"url\" text"},
      {"/nonexistent/servers.json", "net: NET_SERVER_TABLE: cannot read the server table file /nonexistent/servers.json"},
  };
  for (const Case& c : cases) {
    Settings::Instance().Set("NET_MANAGER", "true");
    Settings::Instance().Set("NET_SERVER_TABLE", c.table);
    gorse::test::TempDir dir;
    boot::Host host(boot::StandardModules());
    boot::HostConfig config;
    config.handleSignals = false;
    config.writableDir = dir.path().string();
    std::string error;
    ASSERT_TRUE(host.Configure(config, &error)) << error;
    EXPECT_FALSE(host.Start(&error)) << c.table;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
    EXPECT_TRUE(host.Shutdown());
  }
}

}  // namespace
