// SDKManager: made on first access and again after destruction, the fixed drain order, records
// queued during a drain, a script handler's error ending that frame's drain, and records from
// many threads reaching scripts exactly once on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "lua/ExportList.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/LuaEnv.h"
#include "sdk/SDKManager.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using Tandem::SDKManager;

// Feeds records into SDKManager's queues and checks how they come out at Lua and C++ handlers. A
// test subscribes handlers, enqueues records, then either runs harness frames or calls Drain
// directly when it needs to see exactly one pass and its result. The manager is made before the
// script environment, and the environment is dropped while the harness still stands. Enqueueing
// may happen on any thread, but handlers run on the thread that drains, which is why they can use
// plain variables.
class SDKManagerTest : public ::testing::Test {
 protected:
  gorse::test::EngineHarness harness;
  std::unique_ptr<script::LuaEnv> env;
  SDKManager* mgr = nullptr;

  void SetUp() override {
    mgr = SDKManager::Instance();
    ASSERT_NE(mgr, nullptr);
    env = std::make_unique<script::LuaEnv>();
    ASSERT_TRUE(env->Install(lua::ExportList()));
  }
  void TearDown() override { env.reset(); }
  void Run(const std::string& code) { ASSERT_EQ(env->DoString(code, "test"), script::CallStatus::Ok) << code; }
  std::string Global(const std::string& expr) {
    env->DoString("__t = tostring(" + expr + ")", "read");
    return env->Globals().Get<std::string>("__t").value_or("<none>");
  }
  // Only Log is filled in; UserId stays unset and scripts see it as nil.
  static std::shared_ptr<Tandem::LoginEventArgs> Login(std::string log) {
    auto r = std::make_shared<Tandem::LoginEventArgs>();
    r->Log = std::move(log);
    return r;
  }
};

TEST_F(SDKManagerTest, InstanceIsOneSurvivingObjectMadeAgainAfterDestruction) {
  EXPECT_EQ(SDKManager::Instance(), mgr);
  EXPECT_EQ(mgr->sceneObject()->name(), "SDKManager");
  // The raw mgr pointer cannot be asked whether its object is still alive, but a Ref tests false
  // once the object is gone. After the destroy, mgr must not be used again in this test.
  engine::Ref<SDKManager> old(mgr);
  harness.engine().Destroy(mgr->sceneObject());
  harness.Frames(1);
  EXPECT_FALSE(old);
  SDKManager* again = SDKManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->sceneObject()->name(), "SDKManager");
  EXPECT_EQ(SDKManager::Instance(), again);
}

TEST_F(SDKManagerTest, DrainsInFixedOrderWhateverTheArrivalOrder) {
  Run(R"(
    seen = {}
    local m = Tandem.SDKManager.Instance
    m:LuaOnInstallReferrerReceived("+", function(s, r) seen[#seen + 1] = "ref:" .. r.Data end)
    m:LuaOnAdClose("+", function(s, r) seen[#seen + 1] = "close:" .. r.Reward end)
    m:LuaOnAdReady("+", function(s, r) seen[#seen + 1] = "ready:" .. tostring(r.Ready) end)
    m:LuaOnLogin("+", function(s, r) seen[#seen + 1] = "login:" .. r.Log .. ":" .. tostring(r.UserId) end)
    m:LuaOnMessageCountArrived("+", function(s, r) seen[#seen + 1] = "help:" .. r.Count end)
    same = true
    m:LuaOnLogin("+", function(s, r) same = same and s == m end)
  )");
  // Arrival here is referrer, close, ready, help, login, login, and the handlers were subscribed
  // in yet another order, so neither can explain the result below.
  mgr->installReferrerEventArgsQueue().Enqueue(std::make_shared<Tandem::InstallReferrerEvent>(Tandem::InstallReferrerEvent{0, "utm"}));
  mgr->adCloseEventArgsQueue().Enqueue(std::make_shared<Tandem::AdCloseEventArgs>(Tandem::AdCloseEventArgs{4, ""}));
  mgr->adReadyEventArgsQueue().Enqueue(std::make_shared<Tandem::AdReadyEventArgs>(Tandem::AdReadyEventArgs{true}));
  mgr->helpMessageEventArgsQueue().Enqueue(std::make_shared<Tandem::HelpMessageEventArgs>(Tandem::HelpMessageEventArgs{3}));
  mgr->loginEventArgsQueue().Enqueue(Login("a"));
  mgr->loginEventArgsQueue().Enqueue(Login("b"));
  harness.Frames(1);
  // Queues drain as login, ready, close, help, referrer, and the two logins keep their own order.
  // The numbers are the payloads: Reward 4 and Count 3.
  EXPECT_EQ(Global("table.concat(seen, ',')"), "login:a:nil,login:b:nil,ready:true,close:4,help:3,ref:utm");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_TRUE(harness.Logged(" SDKManager c# LuaOnAdClose"));
  EXPECT_TRUE(harness.Logged("InstallReferrer Queue Invoke."));
}

TEST_F(SDKManagerTest, ARecordQueuedDuringItsQueuesDrainGoesOutInTheSamePass) {
  int delivered = 0;
  mgr->LuaOnLogin.Add([&](SDKManager* m, std::shared_ptr<Tandem::LoginEventArgs> r) {
    ++delivered;
    // The login drain runs until its queue is empty, so "second" is picked up by the loop that is
    // still delivering "first". The ad-ready queue drains after the login queue, so the record
    // added on "second" also goes out in this pass.
    if (*r->Log == "first") m->loginEventArgsQueue().Enqueue(Login("second"));
    // Queued into an earlier queue: that drain has ended, so it waits a frame.
    if (*r->Log == "second") m->adReadyEventArgsQueue().Enqueue(std::make_shared<Tandem::AdReadyEventArgs>());
  });
  int ready = 0;
  mgr->LuaOnAdReady.Add([&](SDKManager*, std::shared_ptr<Tandem::AdReadyEventArgs>) { ++ready; });
  mgr->LuaOnAdClose.Add([&](SDKManager* m, std::shared_ptr<Tandem::AdCloseEventArgs>) {
    m->loginEventArgsQueue().Enqueue(Login("third"));
  });
  mgr->loginEventArgsQueue().Enqueue(Login("first"));
  mgr->adCloseEventArgsQueue().Enqueue(std::make_shared<Tandem::AdCloseEventArgs>());
  // First pass: "first", "second", then the ad-ready record, then the close record, whose handler
  // queues "third". The login queue was already done by then, so "third" needs the second pass.
  EXPECT_TRUE(mgr->Drain());
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(ready, 1);  // queued before the ad-ready drain began
  EXPECT_TRUE(mgr->Drain());
  EXPECT_EQ(delivered, 3);  // "third", queued during the close drain
}

TEST_F(SDKManagerTest, AHandlerErrorStopsThisFramesDrainAndTheRestComesNextFrame) {
  Run(R"(
    got = {}
    Tandem.SDKManager.Instance:LuaOnLogin("+", function(s, r)
      got[#got + 1] = r.Log
      if r.Log == "bad" then error("handler failed") end
    end)
    Tandem.SDKManager.Instance:LuaOnAdReady("+", function(s, r) got[#got + 1] = "ready" end)
  )");
  for (auto text : {"one", "bad", "three"}) mgr->loginEventArgsQueue().Enqueue(Login(text));
  mgr->adReadyEventArgsQueue().Enqueue(std::make_shared<Tandem::AdReadyEventArgs>());
  // False reports that a handler failed. "bad" counts as taken and is not delivered again, while
  // "three" and the ad-ready record stay queued for the next pass.
  EXPECT_FALSE(mgr->Drain());
  EXPECT_EQ(Global("table.concat(got, ',')"), "one,bad");
  EXPECT_TRUE(mgr->Drain());
  EXPECT_EQ(Global("table.concat(got, ',')"), "one,bad,three,ready");
}

TEST_F(SDKManagerTest, AHandlerRaisingOnEveryRecordStillGetsEachRecordOnce) {
  Run(R"(
    n = 0
    Tandem.SDKManager.Instance:LuaOnLogin("+", function(s, r) n = n + 1; error("always") end)
  )");
  for (int i = 0; i < 5; ++i) mgr->loginEventArgsQueue().Enqueue(Login(std::to_string(i)));
  // Each error ends its frame's drain, so one record goes out per frame; five records need five
  // frames, and ten leave room to show that nothing is repeated.
  harness.Frames(10);
  EXPECT_EQ(Global("n"), "5");
  EXPECT_TRUE(mgr->loginEventArgsQueue().IsEmpty());
}

TEST_F(SDKManagerTest, RecordsFromEightThreadsReachScriptsOnceOnTheMainThread) {
  constexpr int kThreads = 8, kEach = 500;
  // Keys such as "3:17" (thread, index) are unique, so a repeated one can only be a second
  // delivery. The assert then raises, which the check of harness.errors() at the end catches.
  Run(R"(
    count, seen = 0, {}
    Tandem.SDKManager.Instance:LuaOnLogin("+", function(s, r)
      assert(seen[r.Log] == nil, "twice: " .. r.Log)
      seen[r.Log] = true
      count = count + 1
    end)
  )");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) mgr->loginEventArgsQueue().Enqueue(Login(std::to_string(t) + ":" + std::to_string(i)));
    });
  // Frames run while the producers are still going.
  for (int f = 0; f < 5; ++f) harness.Frames(1);
  // Once the producers are joined, all 8 * 500 = 4000 records have been enqueued, so one more
  // frame is enough to deliver whatever the earlier ones missed.
  for (auto& th : threads) th.join();
  harness.Frames(1);
  EXPECT_EQ(Global("count"), std::to_string(kThreads * kEach));
  EXPECT_TRUE(harness.errors().empty());
}

}  // namespace
