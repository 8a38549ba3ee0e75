// The request hooks a script sets on an HTTP record (BeginCallback, ReadCallback, WriteCallback,
// FinishCallback) run on the main thread only, at frames' ends, in the exchange's order; a script
// may abort or try to release its record from inside them; their errors end the request clearly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "boot/EntryScript.h"
#include "boot/core/Settings.h"
#include "net/NetLibManager.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/net/ScriptHost.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HostFixture;
using gorse::test::HttpTestServer;
using net_test::FramesUntilNoted;
using net_test::kLifecycle;
using net_test::ModulesWithNotes;
using net_test::Notes;

// Connects a script's requests to a local server: the logical host logic.game.invalid is mapped
// onto the server's address through the settings. The tests create their HostFixture in the test
// body, after SetUp, so the settings are in place before the host exists. The server is a member
// and so outlives the host.
class ScriptHooksTest : public net_test::ScriptHostTest {
 protected:
  void SetUp() override {
    // The base SetUp clears the settings, so it has to run before UseService; the other way round
    // the service would be wiped.
    ScriptHostTest::SetUp();
    UseService("logic", "http://logic.game.invalid/", server.BaseUrl() + "/");
  }
  // Runs the script's Start and frames until it notes `last`; the notes then.
  std::vector<std::string> Run(HostFixture& fixture, const std::string& start, const std::string& last) {
    // kLifecycle comes first and defines empty entry functions. The test's own text follows it, so
    // a function defined there again, such as LuaUpdate in the last test, replaces the empty one.
    boot::EntryScript entry(fixture.host(), "hooks", std::string(kLifecycle) + start, {});
    EXPECT_TRUE(entry.started()) << testing::PrintToString(fixture.errors());
    // A missing note fails the test without ending it, so the caller still gets the notes so far
    // and its comparison shows where the script stopped.
    EXPECT_TRUE(FramesUntilNoted(fixture, last)) << testing::PrintToString(Notes::Taken()) << "\n"
                                                 << testing::PrintToString(fixture.errors());
    // Taken copies the notes and does not clear them; a later call returns these again along with
    // any newer ones.
    return Notes::Taken();
  }
  HttpTestServer server;
};

TEST_F(ScriptHooksTest, HooksRunOnTheMainThreadInTheExchangesOrder) {
  const std::thread::id mainThread = std::this_thread::get_id();
  HostFixture fixture(ModulesWithNotes());
  // The 2500 bytes reach the write hook as blocks of 1200, 1200 and 100, then one call with nil
  // marks the end. The hook takes the bytes, so GetBody is empty in the answer while the collected
  // pieces add up to 2500. A block is valid only during its call: the one held in kept is null by
  // the time of the response callback, so a script must copy what it needs with GetData.
  // ReadCallback is not set and therefore reads as false.
  const auto notes = Run(fixture, R"(
    function Start()
      local m = NetLibManager.Instance
      local req = m:CreateHttpRequest("http://logic.game.invalid/bytes/2500", "GET", 5000)
      local got = {}
      req.BeginCallback = function(r) TestNotes.Note("begin " .. tostring(r == req)) end
      req.WriteCallback = function(block)
        if block then
          got[#got + 1] = block:GetData()
          TestNotes.Note("write " .. block.Bytes)
          kept = block
        else
          TestNotes.Note("write end")
        end
      end
      req.FinishCallback = function(resp)
        TestNotes.Note("finish " .. resp.Status .. " " .. resp.ContentLength .. " " .. tostring(resp.ReqCtx == req))
      end
      req:SetCallback(function(resp)
        TestNotes.Note("answer " .. resp.Status .. " " .. #resp:GetBody() .. " " .. #table.concat(got) .. " " ..
                       tostring(kept:IsNull()))
      end)
      TestNotes.Note("set " .. tostring(req.BeginCallback) .. " " .. tostring(req.WriteCallback) .. " " ..
                     tostring(req.ReadCallback))
      req:Send()
      TestNotes.Note("sent")
    end
  )", "answer 200 0 2500 true");
  // Nothing runs during Send: everything comes at the frames after it, in order.
  EXPECT_EQ(notes, (std::vector<std::string>{"set true true false", "sent", "begin true", "write 1200", "write 1200",
                                             "write 100", "write end", "finish 200 2500 true", "answer 200 0 2500 true"}));
  // Each note stores the thread it was made on, and each hook set above makes a note, so this
  // covers them all.
  EXPECT_TRUE(Notes::AllOn(mainThread));
  EXPECT_TRUE(fixture.host().Shutdown());
}

TEST_F(ScriptHooksTest, ABodySupplierIsAskedOnTheMainThreadBeforeTheSendAndItsBodyServesARetry) {
  // The first attempt is reset before any answer; the retry gets the whole body again.
  std::atomic<int> seen{0};
  server.Route("/flaky-echo", [&](const gorse::test::TestRequest& r) {
    // fetch_add returns the value before the increment, so just the first attempt sees 0 and is
    // reset; later ones get their body echoed.
    if (seen.fetch_add(1) == 0) return gorse::test::TestReply::WithFault(gorse::test::Fault::ResetBeforeHeaders);
    return gorse::test::TestReply::Ok(r.body);
  });
  HostFixture fixture(ModulesWithNotes());
  // The supplier is called until it returns nil. Its four pieces include an empty one, which must
  // not be taken for the end, and the fifth call reads past the table and returns nil, so i ends
  // at 5. MaxRetry = 1 allows the second attempt. BeginCallback runs once per attempt, so begins
  // is 2, while i is still 5 because the retry reuses the collected body.
  const auto notes = Run(fixture, R"(
    function Start()
      local m = NetLibManager.Instance
      local req = m:CreateHttpRequest("http://logic.game.invalid/flaky-echo", "POST", 5000)
      req.MaxRetry = 1
      local pieces = {"alpha-", "", "beta-", "gamma"}
      local i = 0
      req.ReadCallback = function()
        i = i + 1
        return pieces[i]
      end
      local begins = 0
      req.BeginCallback = function() begins = begins + 1 end
      req:SetCallback(function(resp)
        TestNotes.Note("echo " .. resp:GetBody() .. " " .. begins .. " " .. i)
      end)
      req:Send()
      TestNotes.Note("asked " .. i)
    end
  )", "echo alpha-beta-gamma 2 5");
  EXPECT_EQ(notes.at(0), "asked 5") << "asked until it answered nil, before the send returned, and never again";
  ASSERT_EQ(server.Requests().size(), 2u);
  // Both attempts must carry the full body, the reset one too. They are sent chunked even though
  // the pieces were all collected before the send.
  for (const auto& r : server.Requests()) {
    EXPECT_EQ(r.body, "alpha-beta-gamma");
    EXPECT_TRUE(r.chunked);
  }
  EXPECT_TRUE(fixture.host().Shutdown());
}

TEST_F(ScriptHooksTest, ErrorsInHooksEndTheRequestClearly) {
  HostFixture fixture(ModulesWithNotes());
  // Two failures with different reach. An error in ReadCallback ends the request as Except before
  // it is sent. An error in FinishCallback comes after the exchange, so the result turns to Except
  // while Status keeps the server's 200. The second request is started from the first one's
  // callback, which fixes the order of the two notes.
  const auto notes = Run(fixture, R"(
    function Start()
      local m = NetLibManager.Instance
      local bad = m:CreateHttpRequest("http://logic.game.invalid/echo", "POST", 5000)
      bad.ReadCallback = function() error("no body today") end
      bad:SetCallback(function(resp)
        TestNotes.Note("read " .. tostring(resp.Rcode == NetLib.ResultCode.Except) .. " " ..
                       tostring(resp.ErrorMsg:find("no body today", 1, true) ~= nil))
        local late = m:CreateHttpRequest("http://logic.game.invalid/bytes/10", "GET", 5000)
        late.FinishCallback = function(r) error("cannot take it") end
        late:SetCallback(function(r)
          TestNotes.Note("finish " .. tostring(r.Rcode == NetLib.ResultCode.Except) .. " " .. r.Status .. " " ..
                         tostring(r.ErrorMsg:find("FinishCallback failed", 1, true) ~= nil))
        end)
        late:Send()
      end)
      bad:Send()
    end
  )", "finish true 200 true");
  EXPECT_EQ(notes.at(0), "read true true");
  // The /bytes/10 request is sent only after the first has ended, so a request to /echo would
  // stand ahead of it in the list; looking at the first entry is enough.
  EXPECT_TRUE(server.Requests().empty() || server.Requests()[0].target != "/echo") << "no body was sent for the failed supplier";
  EXPECT_TRUE(fixture.host().Shutdown());
}

TEST_F(ScriptHooksTest, AScriptAbortsOrReleasesItsRecordFromInsideItsHooks) {
  HostFixture fixture(ModulesWithNotes());
  // Covers both sides of ownership. While a record is on its way a release is refused, and Abort
  // is the way to end it; the callback then still comes once, with the result Abort. In the finish
  // hook the exchange is over, so the release succeeds: a second release is only logged, Abort
  // returns false, and the response callback that was set is dropped. The blocks == 1 check keeps
  // the release and the aborts to a single round if another block arrives.
  const auto notes = Run(fixture, R"(
    function Start()
      local m = NetLibManager.Instance
      -- Headers and 2400 bytes, then the body stalls: the script gives up from its block hook.
      local req = m:CreateHttpRequest("http://logic.game.invalid/stall-body/10000?offset=2400", "GET", 0)
      local blocks = 0
      req.WriteCallback = function(block)
        if not block then return end
        blocks = blocks + 1
        if blocks == 1 then
          m:ReleaseHttpRequest(req)  -- on its way: refused
          -- The body is stalled, so the first abort finds the record on its way. The network
          -- thread may answer it before the second call, which then finds nothing to abort:
          -- only that it is harmless (no second answer, no error) is certain.
          local first = req:Abort()
          local second = req:Abort()
          TestNotes.Note("abort " .. tostring(first) .. " " .. type(second))
        end
      end
      req:SetCallback(function(resp)
        TestNotes.Note("aborted " .. tostring(resp.Rcode == NetLib.ResultCode.Abort) .. " " .. resp.ErrorMsg)
        local again = m:CreateHttpRequest("http://logic.game.invalid/bytes/10", "GET", 5000)
        again.FinishCallback = function(r)
          m:ReleaseHttpRequest(again)
          m:ReleaseHttpRequest(again)
          TestNotes.Note("released in finish " .. tostring(again:Abort()))
        end
        again:SetCallback(function(r) TestNotes.Note("callback after release") end)
        again:Send()
      end)
      req:Send()
    end
  )", "released in finish false");
  // Run returns as soon as the last expected note appears. The extra frames give an unwanted
  // response callback time to run, so that the count of 3 below means something.
  fixture.Frames(3);
  const auto all = Notes::Taken();
  EXPECT_EQ(all.at(0), "abort true boolean");
  EXPECT_EQ(all.at(1), "aborted true Aborted");
  EXPECT_EQ(all.at(2), "released in finish false");
  EXPECT_EQ(all.size(), 3u) << "a record released in its finish hook gets no response callback";
  // The refused release and the repeated one change nothing the script can see, so the log is the
  // only place to check them.
  EXPECT_TRUE(fixture.Logged("is on its way; not released"));
  EXPECT_TRUE(fixture.Logged("was released already"));
  EXPECT_TRUE(fixture.host().Shutdown());
}

// A record sent with WaitResponse gets its hooks too: the last blocks and the finish hook run
// on the main thread, once, before the script sees the answer on its handle (Wait, IsCompleted
// or RespCtx), or at a frame's end when the script does not look.
TEST_F(ScriptHooksTest, AWaitedRecordRunsItsFinishHookOnceBeforeTheScriptSeesTheAnswer) {
  const std::thread::id mainThread = std::this_thread::get_id();
  HostFixture fixture(ModulesWithNotes());
  // Start does not go back to the frame loop before h:Wait, so the hooks of the first record have
  // to run inside the script's own calls on the main thread. The 1300 bytes come as 1200 and 100.
  // The second Wait returns true without running the finish hook again, and the error raised in
  // that hook shows in RespCtx as Except with Status 200. otherHandle is a global so that
  // LuaUpdate, which replaces the empty one, can poll it in later frames.
  const auto notes = Run(fixture, R"(
    function Start()
      local m = NetLibManager.Instance
      local req = m:CreateHttpRequest("http://logic.game.invalid/bytes/1300", "GET", 5000)
      req.BeginCallback = function() TestNotes.Note("begin") end
      req.WriteCallback = function(block)
        TestNotes.Note(block and ("write " .. block.Bytes) or "write end")
      end
      req.FinishCallback = function(resp)
        TestNotes.Note("finish " .. resp.Status .. " " .. resp.ContentLength)
        error("not this one")
      end
      req:SetCallback(function(resp) TestNotes.Note("callback") end)
      local h = req:WaitResponse()
      TestNotes.Note("wait " .. tostring(h:Wait(10000)) .. " " .. tostring(h:Wait(10)) .. " " .. tostring(h.IsCompleted))
      local resp = h.RespCtx
      TestNotes.Note("answer " .. tostring(resp.Rcode == NetLib.ResultCode.Except) .. " " .. resp.Status .. " " ..
                     tostring(resp.ErrorMsg:find("FinishCallback failed", 1, true) ~= nil))
      -- Not looked at by the script: the finish hook runs at a frame's end.
      local other = m:CreateHttpRequest("http://logic.game.invalid/bytes/10", "GET", 5000)
      other.FinishCallback = function(r) TestNotes.Note("other finish " .. r.Status) end
      otherHandle = other:WaitResponse()
    end
    function LuaUpdate(dt)
      if otherHandle and otherHandle.IsCompleted then
        TestNotes.Note("other seen")
        otherHandle = nil
      end
    end
  )", "other seen");
  // The full list also proves what is absent: there is no "callback" note, so a function given to
  // SetCallback is not called for a record sent with WaitResponse, and "finish" appears once
  // despite two waits. "other finish" stands before "other seen" because IsCompleted must not show
  // true to the script until the hook has run.
  EXPECT_EQ(notes, (std::vector<std::string>{"begin", "write 1200", "write 100", "write end", "finish 200 1300",
                                             "wait true true true", "answer true 200 true", "other finish 200",
                                             "other seen"}));
  EXPECT_TRUE(Notes::AllOn(mainThread));
  EXPECT_TRUE(fixture.host().Shutdown());
}

}  // namespace
