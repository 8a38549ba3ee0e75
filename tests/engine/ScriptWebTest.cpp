// Scripts making web requests against the local test server: status, headers and body arrive in
// a callback on the main thread; POST bodies and headers reach the server; downloads land in the
// writable directory (and nowhere else); a stalled server times out; unreachable and hostile
// servers end as logged results while the host keeps running.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/engine/Files.h"
#include "tests/engine/ScriptCases.h"
#include "tests/support/http/HttpTestServer.h"

namespace engine::test {
namespace {

using gorse::test::Fault;
using gorse::test::HttpTestServer;
using gorse::test::TestReply;
using gorse::test::TestRequest;

// The fixture gives each test a script environment, a local server with one route per outcome, and
// two script globals: base, the server's URL, and onMainThread. A test's Lua chunk raises pending
// before each send and lowers it in the callback, which also stores the reply in got. RunUntilDone
// runs frames until pending is back to 0, and only then does the test read got. Both are Lua
// globals, so later chunks and Eval calls can still see them.
class ScriptWebTest : public ScriptCasesTest {
 protected:
  void SetUp() override {
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    // SetUp runs on the thread that later calls RunFrame, so this is the id a callback must match.
    // The lambda copies it, because this local is gone by the time callbacks run.
    std::thread::id main = std::this_thread::get_id();
    manager->Environment()->SetGlobal("onMainThread", std::function<bool()>([main] { return std::this_thread::get_id() == main; }));
    manager->Environment()->SetGlobal("base", server.BaseUrl());
    server.Route("/hello", TestReply::Ok("hi there").Header("X-Test", "yes"));
    // Joins method, body and token into one string, so a single comparison covers all three: the
    // POST below must come back as "POST:a=1&b=2:secret-token".
    server.Route("/echo", [](const TestRequest& r) {
      return TestReply::Ok(r.method + ":" + r.body + ":" + std::string(r.Header("X-Token")));
    });
    server.Route("/missing", TestReply::Status(404, "nothing here"));
    server.Route("/stall", TestReply::WithFault(Fault::StallBeforeHeaders));
    server.Route("/garbage", TestReply::WithFault(Fault::Garbage));
    // The length, 100000, is checked twice by the download case: in downloadedBytes and in the
    // size of the file on disk.
    server.Route("/file", TestReply::Ok(HttpTestServer::PatternBytes(100000)));
  }
  // GoogleTest calls this before the fixture's members are destroyed, so stalled replies are let
  // go while server still exists.
  void TearDown() override { server.ReleaseStalls(); }

  // Runs frames until the script's `pending` reaches 0 (bounded in wall-clock time).
  bool RunUntilDone() {
    // A steady clock keeps the limit at ten seconds even if the system time is changed during the
    // run.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      loop.RunFrame();
      // Eval gives its result as text, hence the string comparison. The frame comes first, so at
      // least one runs even when pending is already 0.
      if (Eval("pending") == "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  HttpTestServer server;
};

TEST_F(ScriptWebTest, RequestsCompleteOnTheMainThread) {
  // Four requests are in flight at once; the two expectRaise calls fail while the request is being
  // set up, so they never touch pending. The header is served as X-Test and read as x-test, so the
  // lookup must ignore case. sentFrame is taken in the same chunk as the sends, so a callback run
  // inside Send would fail the later-frame check.
  Lua(R"(
    pending, got = 0, {}
    local function send(name, req)
      pending = pending + 1
      req:Send(function(r)
        got[name] = {code = r.responseCode, text = r.text, result = r.result, main = onMainThread(),
                     header = r:GetResponseHeader('x-test'), err = r.error, bytes = r.downloadedBytes, frame = Time.frameCount}
        pending = pending - 1
      end)
      return req
    end
    send('get', WebRequest.Get(base .. '/hello'))
    local post = WebRequest.Post(base .. '/echo', 'a=1&b=2')
    post:SetRequestHeader('X-Token', 'secret-token')
    send('post', post)
    send('missing', WebRequest.Get(base .. '/missing'))
    local dl = WebRequest.Get(base .. '/file')
    dl:SetDownloadFile('downloads/file.bin')
    send('download', dl)
    expectRaise('WebRequest.SetDownloadFile', function() WebRequest.Get(base):SetDownloadFile('../outside.bin') end)
    expectRaise('WebRequest.SetRequestHeader', function() WebRequest.Get(base):SetRequestHeader('X-Bad', 'a\r\nInjected: 1') end)
    sentFrame = Time.frameCount
  )");
  // Stops the test on a timeout, since the cases below index entries of got that are nil until
  // their callbacks have run.
  ASSERT_TRUE(RunUntilDone());
  auto failures = RunCases(R"(
    cases = {
      {name = 'GET: status, headers, body, on the main thread', check = function()
        local g = got.get
        expect(g.code, 200) expect(g.text, 'hi there') expect(g.header, 'yes')
        expect(g.result, WebRequestResult.Success) expect(g.main, true)
        expect(g.frame > sentFrame, true, 'completed in a later frame')
      end},
      {name = 'POST: body and headers reach the server', check = function()
        expect(got.post.text, 'POST:a=1&b=2:secret-token')
      end},
      {name = 'an HTTP error status is a protocol error with its body', check = function()
        expect(got.missing.code, 404) expect(got.missing.text, 'nothing here')
        expect(got.missing.result, WebRequestResult.ProtocolError)
      end},
      {name = 'a download lands in the writable directory', check = function()
        expect(got.download.result, WebRequestResult.Success)
        expect(got.download.bytes, 100000)
        expect(got.download.text, '', 'the body went to the file')
        expect(File.Exists('downloads/file.bin'), true)
        expect(#File.ReadAllText('downloads/file.bin'), 100000)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

TEST_F(ScriptWebTest, StalledUnreachableAndHostileServers) {
  // The bad scheme must also end in its callback, not in a raise from Send: otherwise the chunk
  // would break off or pending would never reach 0. The last two lines reuse the request in
  // flight: a NaN timeout (0 / 0) and a second Send must raise, and the first send must still
  // finish with its Timeout.
  Lua(R"(
    pending, got = 0, {}
    local function send(name, req)
      pending = pending + 1
      req:Send(function(r) got[name] = {result = r.result, err = r.error} pending = pending - 1 end)
      return req
    end
    local stalled = WebRequest.Get(base .. '/stall')
    stalled.timeout = 0.3
    send('stall', stalled)
    send('unreachable', WebRequest.Get('http://127.0.0.1:1/nothing'))
    send('garbage', WebRequest.Get(base .. '/garbage'))
    send('badUrl', WebRequest.Get('ftp://example.invalid/x'))
    expectRaise('WebRequest.timeout', function() stalled.timeout = 0 / 0 end)
    expectRaise('a request is sent once', function() stalled:Send(nil) end)
  )");
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(Eval("got.stall.result == WebRequestResult.Timeout"), "true") << Eval("got.stall.err");
  EXPECT_EQ(Eval("got.unreachable.result == WebRequestResult.ConnectionError"), "true");
  // Which error the garbage reply gives is left open; the test only requires that it does not
  // count as a success.
  EXPECT_EQ(Eval("got.garbage.result ~= WebRequestResult.Success"), "true");
  EXPECT_EQ(Eval("got.badUrl.result == WebRequestResult.ConnectionError"), "true");
  // Runs two more frames after the last callback, then asks the script once more, to show that
  // both the loop and the script environment still work.
  loop.Run(2);
  EXPECT_EQ(Eval("Time.frameCount > 0"), "true");
}

}  // namespace
}  // namespace engine::test
