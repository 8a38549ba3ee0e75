// The network manager inside the standard host, driven by a Lua entry script as shipped content
// would drive it: started by NET_MANAGER with the server table from the settings, its responses
// reaching script callbacks at frames' ends on the main thread, stopped after the engine's
// shutdown; off by default; a bad table stops the start naming the setting.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
#include "platform/io/Interfaces.h"
#include "platform/script/ClassBinding.h"
#include "tests/net/ScriptHost.h"
#include "tests/support/host/HostFixture.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HostFixture;
using gorse::test::HttpTestServer;

using net_test::kLifecycle;
using net_test::ModulesWithNotes;
using net_test::Notes;

// Starts the standard host with the manager switched on through settings and lets a Lua entry
// script do the work. Scripts report by adding notes, and the C++ side runs frames until a note
// appears and then compares the whole list, so order and missing callbacks count too. Settings and
// fakes must be in place before the host fixture is built, because the manager starts with it. The
// last test builds the host by hand, since there the start has to fail.
class NetModuleTest : public net_test::ScriptHostTest {
 protected:
  // Maps the logical host onto the test server and turns the manager on; the test that leaves this
  // call out finds no instance. The base URL comes without its final slash, so one is added.
  static void UseServer(const HttpTestServer& server) {
    UseService("logic", "http://logic.game.invalid/", server.BaseUrl() + "/");
  }
  static bool FramesUntilNoted(HostFixture& fixture, const std::string& text) {
    // The qualification is needed: a plain call would find this member again and never end.
    return net_test::FramesUntilNoted(fixture, text);
  }

  // Belongs to the test object, so it outlives the host fixtures, which are locals of the test
  // bodies; requests still open at shutdown have a live server behind them.
  HttpTestServer server;
};

TEST_F(NetModuleTest, ScriptRequestsAreAnsweredAtAFramesEndOnTheMainThreadAndTheManagerStopsAtShutdown) {
  UseServer(server);
  // Frames are run by the test's own thread, so that is the main thread the notes are compared
  // with.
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
    // An answer "200 300" is the status followed by the 300 bytes the path asked for.
    ASSERT_TRUE(FramesUntilNoted(fixture, "answer 200 300")) << testing::PrintToString(fixture.errors());
    EXPECT_EQ(server.Requests().at(0).target, "/bytes/300") << "the logical host is mapped onto the mirror";
    EXPECT_TRUE(fixture.host().Shutdown());
    // Shutdown itself must end the manager; the fixture and the entry script are still alive at
    // this point.
    EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
    EXPECT_EQ(entry.errors(), 0u) << testing::PrintToString(fixture.errors());
  }
  // Compared after the block, when host and script are gone, so a late answer or a second destroy
  // would show up as an extra note.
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
    // The shutdown has to meet a request that is really under way, so wait until the server has
    // seen it.
    ASSERT_TRUE(server.WaitFor([&] { return server.Requests().size() == 1; }));
    fixture.Frames(3);
    EXPECT_TRUE(fixture.host().Shutdown());
  }
  // The callback would note an answer with whatever result code it got, so the single "destroy"
  // shows that it was not called at all.
  EXPECT_EQ(Notes::Taken(), std::vector<std::string>{"destroy"});
}

// The callback follows Next from block to block and joins the pieces, then keeps the first block
// in a global. LuaUpdate touches it in a later frame, when the response is no longer lent: IsNull
// is true and reading Bytes raises an error, which pcall turns into false.
TEST_F(NetModuleTest, ScriptsWalkBodyBlocksWhileTheResponseIsLentAndHoldNothingAfter) {
  UseServer(server);
  HostFixture fixture(ModulesWithNotes());
  boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
    function Start()
      local req = NetLibManager.Instance:CreateHttpRequest("http://logic.game.invalid/bytes/2500", "GET", 5000)
      req:SetCallback(function(resp)
        local blocks, total, data = {}, 0, {}
        local b = resp.Bodys
        while b do
          blocks[#blocks + 1] = b.Bytes
          total = total + b.Bytes
          data[#data + 1] = b:GetData()
          b = b.Next
        end
        TestNotes.Note("blocks " .. table.concat(blocks, ",") .. " total " .. total .. " of " .. resp.ContentLength)
        TestNotes.Note("same " .. tostring(table.concat(data) == resp:GetBody()))
        local first = resp.Bodys
        first.Bytes = -5
        local low = first.Bytes
        first.Bytes = 1000000
        TestNotes.Note("clamped " .. low .. " " .. first.Bytes)
        kept = first
      end)
      req:Send()
    end
    function LuaUpdate(dt)
      if kept and not reported then
        reported = true
        TestNotes.Note("kept " .. tostring(kept:IsNull()) .. " " .. tostring(pcall(function() return kept.Bytes end)))
      end
    end
  )",
                          {});
  ASSERT_TRUE(entry.started());
  ASSERT_TRUE(FramesUntilNoted(fixture, "kept true false")) << testing::PrintToString(Notes::Taken())
                                                            << testing::PrintToString(fixture.errors());
  // Blocks hold 1200 bytes, so 2500 bytes arrive as 1200, 1200 and 100.
  EXPECT_EQ(Notes::Taken().at(0), "blocks 1200,1200,100 total 2500 of 2500");
  EXPECT_EQ(Notes::Taken().at(1), "same true");
  // Writing -5 gives 0 and writing 1000000 gives 1200, the size of the first block, so a script
  // cannot make the block claim bytes it does not have.
  EXPECT_EQ(Notes::Taken().at(2), "clamped 0 1200") << "Bytes stays within the block";
}

TEST_F(NetModuleTest, ScriptUploadsAFileOfTheWritableDirectoryAndIsRefusedOutsideIt) {
  UseServer(server);
  HostFixture fixture(ModulesWithNotes());
  std::string content;
  // The letters repeat every 26 bytes, so a lost or doubled piece shifts the rest and shows in the
  // comparison, unless its length is a multiple of 26.
  for (int i = 0; i < 2500; ++i) content.push_back(static_cast<char>('a' + i % 26));
  std::ofstream(fixture.writable() / "save.bin", std::ios::binary) << content;
  boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
    function Start()
      local m = NetLibManager.Instance
      local outside = m:CreateHttpRequest("http://logic.game.invalid/echo", "POST", 5000)
      TestNotes.Note("outside " .. tostring(outside:SetUploadFile("../save.bin")) .. " " ..
                     tostring(outside:SetUploadFile("/etc/passwd")) .. " " .. tostring(outside:SetUploadFile("missing.bin")))
      m:ReleaseHttpRequest(outside)
      local req = m:CreateHttpRequest("http://logic.game.invalid/echo", "POST", 5000)
      TestNotes.Note("inside " .. tostring(req:SetUploadFile("save.bin")))
      req:SetCallback(function(resp)
        TestNotes.Note("echo " .. resp.Status .. " " .. #resp:GetBody() .. " " .. resp:GetHeader("X-Chunked") ..
                       " " .. req.UploadProgress)
      end)
      req:Send()
    end
  )",
                          {});
  ASSERT_TRUE(entry.started());
  // The note lists the status, the echoed length, the X-Chunked header and the upload progress,
  // which must have reached 1.0 by the time the callback runs.
  ASSERT_TRUE(FramesUntilNoted(fixture, "echo 200 2500 1 1.0")) << testing::PrintToString(Notes::Taken())
                                                                  << testing::PrintToString(fixture.errors());
  // Paths outside are refused at once; a file that is not there fails the request when it is sent.
  EXPECT_EQ(Notes::Taken().at(0), "outside false false true");
  EXPECT_EQ(Notes::Taken().at(1), "inside true");
  // Just the one upload arrived: the record used for the refused paths was released without being
  // sent.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].body, content);
  EXPECT_TRUE(server.Requests()[0].chunked);
}

TEST_F(NetModuleTest, CheckNetworkChangedAnswersTrueOnlyForANewReachableKind) {
  UseServer(server);
  auto fake = std::make_shared<io::FakeInterfaceProvider>();
  // The provider is shared by the whole process, so the fake goes in before the host starts and is
  // taken out at the end of the test.
  io::SetInterfaceProvider(fake);
  // Builds an adapter that counts as connected: up, running and with an address. The steps differ
  // only in its name, which is what tells the local network from the carrier.
  auto adapter = [](std::string name) {
    io::NetworkInterfaceInfo a;
    a.name = std::move(name);
    a.type = "Ethernet";
    a.up = a.running = true;
    a.addresses = {{"10.0.0.2", false, 24}};
    return a;
  };
  {
    HostFixture fixture(ModulesWithNotes());
    boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
      function Start() end
      function LuaUpdate(dt) TestNotes.Note(tostring(NetLibManager.Instance:CheckNetworkChanged())) end
    )",
                            {});
    ASSERT_TRUE(entry.started());
    // Order matters, since each answer depends on the kind seen in the step before. The last
    // rmnet0 step gives true only because the offline step stands between it and the earlier one.
    struct Step {
      std::vector<io::NetworkInterfaceInfo> adapters;
      std::string answer;
    } steps[] = {
        {{adapter("wlan0")}, "true"},   // first look: reachable by a local network
        {{adapter("wlan0")}, "false"},  // unchanged
        {{adapter("rmnet0")}, "true"},  // now through the carrier
        {{}, "false"},                  // offline is never "changed"
        {{adapter("rmnet0")}, "true"},  // back, but the last kind seen was "not reachable"
    };
    for (const Step& step : steps) {
      io::NetworkSnapshot snapshot;
      snapshot.adapters = step.adapters;
      fake->Set(snapshot);
      // Drops the notes of earlier steps; the single frame below calls LuaUpdate once, so exactly
      // one answer is left to compare.
      Notes::Reset();
      fixture.Frames(1);
      ASSERT_EQ(Notes::Taken(), std::vector<std::string>{step.answer}) << (step.adapters.empty() ? "offline" : step.adapters[0].name);
    }
  }
  io::SetInterfaceProvider(nullptr);
}

// The script never calls Send: WaitResponse sends the request and returns a handle to wait on.
// Wait blocks inside Start, before a frame has run, so the answer cannot depend on frame delivery.
TEST_F(NetModuleTest, AScriptWaitsForItsAnswerWhichGoesToTheHandleAndNotToTheCallback) {
  UseServer(server);
  HostFixture fixture(ModulesWithNotes());
  boot::EntryScript entry(fixture.host(), "net", std::string(kLifecycle) + R"(
    function Start()
      local m = NetLibManager.Instance
      local req = m:CreateHttpRequest("http://logic.game.invalid/bytes/10", "GET", 5000)
      req:SetCallback(function(resp) TestNotes.Note("callback") end)
      local h = req:WaitResponse()
      TestNotes.Note("wait " .. tostring(h:Wait(10000)) .. " " .. tostring(h.IsCompleted) .. " " .. tostring(h.ReqCtx == req))
      local resp = h.RespCtx
      TestNotes.Note("answer " .. resp.Status .. " " .. #resp:GetBody() .. " " .. tostring(resp.ReqCtx == req))
      TestNotes.Note("release " .. tostring(resp:Release()))
      TestNotes.Note("bad wait " .. tostring(pcall(h.Wait, h, -1)))
      held = resp
      handle = h
      m:ReleaseHttpRequest(req)
      TestNotes.Note("abort after release " .. tostring(req:Abort()))
    end
    -- Once the script lets the handle go, the answer goes with it; the network thread may still
    -- hold the handle for a moment after waking the waiter, so look again each frame.
    function LuaUpdate(dt)
      handle = nil
      collectgarbage()
      if held and held:IsNull() then
        TestNotes.Note("held true")
        held = nil
      end
    end
  )",
                          {});
  ASSERT_TRUE(entry.started()) << testing::PrintToString(fixture.errors());
  // The note appears only after the handle has been collected, which shows that the handle, and
  // not the script's reference in held, kept the answer alive.
  ASSERT_TRUE(FramesUntilNoted(fixture, "held true")) << testing::PrintToString(Notes::Taken());
  // "callback" must be missing from the list. A script's Release is refused, a negative wait
  // raises an error, and Abort on a record already given back returns false.
  EXPECT_EQ(Notes::Taken(), (std::vector<std::string>{"wait true true true", "answer 200 10 true", "release false",
                                                      "bad wait false", "abort after release false", "held true"}))
      << testing::PrintToString(fixture.errors());
  // The refused Release also leaves a message in the log, so a script's author learns why it had
  // no effect.
  EXPECT_TRUE(fixture.Logged("an HTTP response is released by the network manager"));
}

// The Lua class is there even without a manager, so a script can test Instance for nil instead of
// running into an error.
TEST_F(NetModuleTest, WithoutTheSettingNoManagerStarts) {
  HostFixture fixture(ModulesWithNotes());
  EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
  boot::EntryScript entry(fixture.host(), "net",
                          std::string(kLifecycle) + "function Start() TestNotes.Note(tostring(NetLibManager.Instance)) end", {});
  ASSERT_TRUE(entry.started());
  fixture.Frames(2);
  EXPECT_EQ(Notes::Taken(), std::vector<std::string>{"nil"});
}

// Each case spoils one setting and expects Start to fail with a text that names it: a table cut
// short, a service without a url, a missing file, an id layout of the wrong shape, and one of 16
// bytes where at most 8 are allowed.
TEST_F(NetModuleTest, AServerTableOrIdLayoutThatCannotBeUsedStopsTheStartNamingTheSetting) {
  struct Case {
    const char* setting;
    const char* value;
    const char* fragment;
  } cases[] = {
      {"NET_SERVER_TABLE", "{\"services\":[", "net: NET_SERVER_TABLE: the server table:"},
      {"NET_SERVER_TABLE", "{\"services\":[{\"name\":\"logic\"}]}", "net: NET_SERVER_TABLE: every service needs a \"url\" text"},
      {"NET_SERVER_TABLE", "/nonexistent/servers.json", "net: NET_SERVER_TABLE: cannot read the server table file /nonexistent/servers.json"},
      {"NET_UDP_MESSAGE_ID", "first-eight", "net: NET_UDP_MESSAGE_ID: \"first-eight\" is not OFFSET:BYTES:ORDER"},
      {"NET_UDP_MESSAGE_ID", "0:16:le", "net: NET_UDP_MESSAGE_ID: \"0:16:le\": the id must be 1 to 8 bytes"},
  };
  for (const Case& c : cases) {
    // Settings are global; without the Clear, the bad value of an earlier case would still be set
    // and could fail the start first.
    Settings::Instance().Clear();
    // The manager has to be switched on, otherwise the host would start without it and the bad
    // value would not stop the start.
    Settings::Instance().Set("NET_MANAGER", "true");
    Settings::Instance().Set(c.setting, c.value);
    gorse::test::TempDir dir;
    boot::Host host(boot::StandardModules());
    boot::HostConfig config;
    // Leaves signal handling to the test process.
    config.handleSignals = false;
    config.writableDir = dir.path().string();
    std::string error;
    // Configure must still succeed: these values are judged when the host starts.
    ASSERT_TRUE(host.Configure(config, &error)) << error;
    EXPECT_FALSE(host.Start(&error)) << c.value;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    EXPECT_EQ(net::NetLibManager::Instance(), nullptr);
    // Shutdown has to work after a failed start too, and no half-started manager may remain for
    // the next case.
    EXPECT_TRUE(host.Shutdown());
  }
}

}  // namespace
