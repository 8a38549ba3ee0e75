// The script-facing manager, driven from Lua as a game script would: per-frame delivery to
// callbacks on the main thread, recycling, writers and readers, discard, flush, records,
// downloads to files, message ids that survive restarts and a SIGKILL.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <mutex>

#include "lua/ExportList.h"
#include "net/NetLibExtend.h"
#include "net/NetLibManager.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/script/LuaEnv.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

// Runs a real manager against a local HTTP server. The fixture opens the preferences, creates the
// manager on them and then installs the Lua bindings; scripts leave their results in Lua globals,
// which the C++ side reads back as text while it runs frames. Callbacks run inside Update, so a
// test must pump frames before it looks at an answer, except after a discard or a flush. The table
// and message id tests build their own manager and must destroy it before the next Create, which
// gives null while one exists.
extern char** environ;

using namespace NetLib;
using gorse::test::HttpTestServer;
using gorse::test::TempDir;
using gorse::test::TestReply;

namespace {

// One service with a single mirror. The ping list is emptied and network watching is off, so the
// server sees the requests the test itself makes; several tests count them or read
// Requests().at(0).
net::NetLibManagerOptions Options(const std::string& logicBase) {
  net::NetLibManagerOptions o;
  o.table.services = {{"logic", "http://logic.game.invalid/", {logicBase}, {}}};
  o.table.pings.clear();
  o.watchNetwork = false;
  return o;
}

// Holds a server, a manager and a Lua state for one test. Each DoString is a chunk of its own, so
// whatever a later Eval has to see must be a Lua global, not a local.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is new for each test, so message ids start at 1 again, which the first test
    // checks through firstId.
    engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
    // Relative names given to SetDownloadFile end up in this directory, so the download test can
    // look for new.bin and old.bin there.
    net::NetLibExtend::SetFileRoots({{dir.path(), true}}, dir.path());
    manager = net::NetLibManager::Create(Options(server.BaseUrl() + "/"));
    ASSERT_NE(manager, nullptr);
    env = std::make_unique<script::LuaEnv>();
    ASSERT_TRUE(env->Install(lua::ExportList()));
  }
  void TearDown() override {
    // The Lua state goes first, while the manager its objects refer to still exists, and the
    // preferences close last, after the manager that was created on them.
    env.reset();
    // TearDown also runs after a fatal failure in SetUp, and one test resets the pointer itself,
    // so it may be null here.
    if (manager) manager->Destroy();
    manager.reset();
    engine::PlayerPrefs::Close();
  }
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on
  // with its next line.
  void Lua(const std::string& code) { ASSERT_EQ(env->DoString(code, "test"), script::CallStatus::Ok) << code; }
  std::string Eval(const std::string& expr) {
    Lua("__r = tostring(" + expr + ")");
    return env->Globals().Get<std::string>("__r").value_or("<none>");
  }
  // Runs frames until expr is true in Lua (bounded).
  bool FramesUntil(const std::string& expr, int maxFrames = 20000) {
    // Update comes before the check, so at least one frame runs even if expr already holds. With
    // the default of 20000 frames and 500 microseconds of sleep each, it gives up after 10 seconds
    // or a little more.
    for (int i = 0; i < maxFrames; ++i) {
      manager->Update();
      if (Eval(expr) == "true") return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }

  // Members are destroyed from last to first, so the directory outlives the server and the manager
  // that use it.
  TempDir dir;
  HttpTestServer server;
  std::shared_ptr<net::NetLibManager> manager;
  std::unique_ptr<script::LuaEnv> env;
};

}  // namespace

TEST_F(ManagerTest, ScriptRequestIsDeliveredToItsCallbackInAFrameAndRecycled) {
  Lua(R"(
    local m = NetLibManager.Instance
    local req = m:CreateHttpRequest("http://logic.game.invalid/bytes/1500?x=1", "GET", 5000)
    firstId = req.MessageId
    req:SetCallback(function(resp)
      status, rcode, len = resp.Status, resp.Rcode, resp.ContentLength
      body = resp:GetBody()
      sameReq = (resp.ReqCtx == req)
      kept = resp
      return true
    end)
    sent = req:Send()
  )");
  EXPECT_EQ(Eval("sent"), "true");
  EXPECT_EQ(Eval("status"), "nil");  // nothing before a frame runs
  // All the globals are set in one callback call, so once status is there the others can be read
  // without further frames.
  ASSERT_TRUE(FramesUntil("status ~= nil"));
  EXPECT_EQ(Eval("status"), "200");
  EXPECT_EQ(Eval("rcode"), "0");
  EXPECT_EQ(Eval("#body"), "1500");
  EXPECT_EQ(Eval("sameReq"), "true");
  EXPECT_EQ(Eval("firstId"), "1");
  EXPECT_EQ(Eval("kept:IsNull()"), "true");  // the response was only lent for the call
  EXPECT_EQ(server.Requests().at(0).target, "/bytes/1500?x=1");
  auto stats = manager->GetStats();
  // The callback returned true, which hands the record back: one was made and that one is idle.
  EXPECT_EQ(stats.requestsMade, 1u);
  EXPECT_EQ(stats.requestsIdle, 1u);
  // The recycled record is handed out again.
  Lua("again = NetLibManager.Instance:CreateHttpRequest('http://logic.game.invalid/x', 'GET', 0)");
  EXPECT_EQ(manager->GetStats().requestsMade, 1u);
}

// The return value of the callback decides who keeps the record. At the first answer #answers is
// 1, so it returns false and the script still owns req; at the second it is 2, so it returns true
// and the record is recycled.
TEST_F(ManagerTest, CallbackAnsweringFalseKeepsTheRecordForAnotherSend) {
  Lua(R"(
    local m = NetLibManager.Instance
    req = m:CreateHttpRequest("http://logic.game.invalid/status/503", "GET", 5000)
    answers = {}
    req:SetCallback(function(resp)
      answers[#answers + 1] = resp.Status
      return #answers >= 2
    end)
    req:Send()
  )");
  ASSERT_TRUE(FramesUntil("#answers == 1"));
  EXPECT_EQ(manager->GetStats().requestsIdle, 0u);
  // The same record is sent again with a new Url. Its callback is still set, which is why the
  // second answer lands in the same table.
  Lua("req.Url = 'http://logic.game.invalid/bytes/3' req:Send()");
  ASSERT_TRUE(FramesUntil("#answers == 2"));
  EXPECT_EQ(Eval("answers[1]"), "503");
  EXPECT_EQ(Eval("answers[2]"), "200");
  EXPECT_EQ(manager->GetStats().requestsIdle, 1u);
}

// The body is 11 bytes: read(5) and read(6) take all of it, so read(1) gives nil, nothing is left
// and End is true. The reader is released twice on purpose; only one was ever made.
TEST_F(ManagerTest, WriterBuildsTheBodyAndReaderTakesItBack) {
  Lua(R"(
    local m = NetLibManager.Instance
    local req = m:CreateHttpRequest("http://logic.game.invalid/echo", "POST", 5000)
    local w = m:CreateHttpWriter(req, 4)
    w:write("hello ") w:write("world")
    m:ReleaseHttpWriter(w)
    badWriter = m:CreateHttpWriter(req, 0)
    req:SetCallback(function(resp)
      local r = m:CreateHttpReader(resp)
      a = r:read(5) b = r:read(6) c = r:read(1) left = r:GetLeftLength() ended = r:End()
      neg = r:read(-1)
      m:ReleaseHttpReader(r)
      m:ReleaseHttpReader(r)
    end)
    req:Send()
  )");
  // Writers work at once on the calling thread, so the refused size of 0 can be checked before a
  // frame has run.
  EXPECT_EQ(Eval("badWriter"), "nil");
  ASSERT_TRUE(FramesUntil("a ~= nil"));
  EXPECT_EQ(Eval("a"), "hello");
  EXPECT_EQ(Eval("b"), " world");
  EXPECT_EQ(Eval("c"), "nil");
  EXPECT_EQ(Eval("left"), "0");
  EXPECT_EQ(Eval("ended"), "true");
  EXPECT_EQ(Eval("neg"), "nil");
  EXPECT_EQ(server.Requests().at(0).body, "hello world");
  EXPECT_EQ(manager->GetStats().readersMade, 1u);
}

TEST_F(ManagerTest, DiscardCallsTheCallbackWithAbortAndFalseKeepsTheRecord) {
  Lua(R"(
    local m = NetLibManager.Instance
    req = m:CreateHttpRequest("http://logic.game.invalid/x", "GET", 0)
    req:SetCallback(function(resp) code, msg = resp.Rcode, resp.ErrorMsg return false end)
    m:DiscardHttpRequest(req)
  )");
  // No frame ran since the script: the discard calls the callback itself, before it returns.
  EXPECT_EQ(Eval("code"), std::to_string(static_cast<int>(ResultCode::Abort)));
  EXPECT_EQ(Eval("msg"), "This request is discarded");
  // The callback answered false, so the record stays with the script and is not idle yet.
  EXPECT_EQ(manager->GetStats().requestsIdle, 0u);
  // With the callback removed nobody can ask to keep the record, so this discard recycles it.
  Lua("req:SetCallback(nil) NetLibManager.Instance:DiscardHttpRequest(req)");
  EXPECT_EQ(manager->GetStats().requestsIdle, 1u);
  Lua("NetLibManager.Instance:ReleaseHttpRequest(req)");  // a second release changes nothing
  EXPECT_EQ(manager->GetStats().requestsIdle, 1u);
}

// Three requests hang on the server and a fourth succeeds. The flush must answer the three itself,
// with Abort, and only those three may show up in the records.
TEST_F(ManagerTest, FlushAnswersEverythingBeforeItReturnsAndRecordsFailuresOnly) {
  Lua(R"(
    local m = NetLibManager.Instance
    got = {}
    for i = 1, 3 do
      local req = m:CreateHttpRequest("http://logic.game.invalid/stall-headers", "GET", 0)
      req:SetCallback(function(resp) got[#got + 1] = resp.ErrorMsg end)
      req:Send()
    end
    local ok = m:CreateHttpRequest("http://logic.game.invalid/bytes/1", "GET", 0)
    ok:SetCallback(function(resp) okDone = resp.Rcode end)
    ok:Send()
  )");
  // The success is delivered first, so that the flush finds just the stalled requests.
  ASSERT_TRUE(FramesUntil("okDone ~= nil"));
  ASSERT_TRUE(server.WaitForRequests(4));
  // #got is read in the same chunk as the flush, with no frame in between; a count of 3 therefore
  // proves that the callbacks ran before FlushRequests returned.
  Lua("NetLibManager.Instance:FlushRequests() afterFlush = #got");
  EXPECT_EQ(Eval("afterFlush"), "3");
  EXPECT_EQ(Eval("got[1]"), "Flushing All Request");
  // Lets the server finish the three answers it was holding back; the client has given up on them
  // by now.
  server.ReleaseStalls();
  Lua("records = NetLibManager.Instance:GetRecords()");
  rapidjson::Document d;
  const std::string records = Eval("records");
  d.Parse(records.c_str());
  ASSERT_TRUE(d.IsArray()) << records;
  EXPECT_EQ(d.Size(), 3u) << records;  // the success with an id writes none
  EXPECT_STREQ(d[0]["Result"].GetString(), "Abort");
  // Reading the records also empties them, so a second call gives an empty array.
  EXPECT_EQ(Eval("NetLibManager.Instance:GetRecords()"), "[]");
}

TEST_F(ManagerTest, DownloadGoesToATempFileRenamedOnlyOnSuccess) {
  // The old content is the witness: if the failing download wrote to its target directly, this
  // text would be gone or mixed with new bytes.
  std::ofstream(dir / "old.bin") << "previous";
  Lua(R"(
    local m = NetLibManager.Instance
    local good = m:CreateHttpRequest("http://logic.game.invalid/bytes/5000", "GET", 5000)
    goodOk = good:SetDownloadFile("new.bin")
    good:SetCallback(function(resp) goodCode = resp.Rcode end)
    good:Send()
    local bad = m:CreateHttpRequest("http://logic.game.invalid/reset-body/5000?offset=2000", "GET", 5000)
    bad:SetDownloadFile("old.bin")
    bad:SetCallback(function(resp) badCode = resp.Rcode end)
    bad:Send()
    local evil = m:CreateHttpRequest("http://logic.game.invalid/bytes/5", "GET", 5000)
    evilOk = evil:SetDownloadFile("../../etc/evil")
  )");
  EXPECT_EQ(Eval("goodOk"), "true");
  // A path that climbs out of the directory is refused when it is set; that request is never sent.
  EXPECT_EQ(Eval("evilOk"), "false");
  ASSERT_TRUE(FramesUntil("goodCode ~= nil and badCode ~= nil"));
  EXPECT_EQ(Eval("goodCode"), "0");
  EXPECT_EQ(Eval("badCode"), std::to_string(static_cast<int>(ResultCode::Except)));
  EXPECT_EQ(std::filesystem::file_size(dir / "new.bin"), 5000u);
  std::ifstream old(dir / "old.bin");
  std::string oldText((std::istreambuf_iterator<char>(old)), {});
  EXPECT_EQ(oldText, "previous");  // a failed download never touches the target
  int files = 0;
  // Temporary files carry ".part-" in their names. The comparison adds 0 or 1 per entry, so the
  // sum is the number left over from both the good and the failed download.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename().string().find(".part-") != std::string::npos;
  EXPECT_EQ(files, 0);  // no temporary file left behind
}

TEST_F(ManagerTest, DestroyWhileRequestsRunDeliversNothingToScripts) {
  Lua(R"(
    local m = NetLibManager.Instance
    local req = m:CreateHttpRequest("http://logic.game.invalid/stall-headers", "GET", 0)
    req:SetCallback(function(resp) called = true end)
    req:Send()
    held = req
  )");
  // Makes sure the request has reached the server, so Destroy really meets one that is under way.
  ASSERT_TRUE(server.WaitForRequests(1));
  manager->Destroy();
  // A frame after Destroy must not deliver a late answer either.
  manager->Update();
  EXPECT_EQ(Eval("called"), "nil");
  // Instance is already nil although this test still holds a shared pointer to the manager.
  EXPECT_EQ(Eval("NetLibManager.Instance"), "nil");
  // Drops the test's own reference, after which the script's handle to the record must read as
  // null. TearDown then finds no manager and skips Destroy.
  manager.reset();
  EXPECT_EQ(Eval("held:IsNull()"), "true");  // the record went with its manager
}

TEST(ManagerTableTest, ASecondServiceOnTheSameLogicalUrlIsReportedAndTheFirstKeepsItsMirrors) {
  TempDir dir;
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  std::vector<std::string> warnings;
  std::mutex mutex;
  // The mutex guards the list in case a message is logged from another thread. The listener refers
  // to locals of this test, so it has to be unsubscribed before they go.
  const int listener = engine::Log::Subscribe([&](const engine::LogMessage& m) {
    std::lock_guard lock(mutex);
    if (m.level == engine::LogLevel::Warning) warnings.emplace_back(m.text);
  });
  net::NetLibManagerOptions o = Options("http://127.0.0.1:9/");
  // Differs from the first service's URL in letter case, the written-out default port and the
  // missing final slash, yet names the same logical address.
  o.table.services.push_back({"again", "http://LOGIC.game.invalid:80", {"http://127.0.0.2:9/"}, {}});
  auto m = net::NetLibManager::Create(std::move(o));
  ASSERT_NE(m, nullptr);
  // Called with empty lists just to get at the channel that the table has already set up.
  NetLib::ChannelInfo* info = m->Client()->LoadUriConfig("http://logic.game.invalid/", {}, {});
  ASSERT_NE(info->GetBestChannel(), nullptr);
  EXPECT_EQ(info->GetBestChannel()->BaseUri.host, "127.0.0.1");
  m->Destroy();
  engine::Log::Unsubscribe(listener);
  engine::PlayerPrefs::Close();
  bool reported = false;
  // One and the same warning has to name both services; two warnings with one name each do not
  // count.
  for (const std::string& w : warnings) reported |= w.find("service again") != std::string::npos && w.find("service logic") != std::string::npos;
  EXPECT_TRUE(reported) << testing::PrintToString(warnings);
}

// Malformed URLs in the table: a bad mirror is skipped and its service still goes to the good
// one; a service with no usable mirror, or an unparsable logical URL, answers its scripts' requests
// with Except and a clear text. Nothing crashes.
TEST(ManagerTableTest, MalformedUrlsInTheTableGiveClearResults) {
  TempDir dir;
  HttpTestServer server;
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  net::NetLibManagerOptions o = Options(server.BaseUrl() + "/");
  // The bad mirror goes in front, so the good one is found only if the bad entry is skipped rather
  // than ending the list.
  o.table.services[0].mirrors.insert(o.table.services[0].mirrors.begin(), "::not a url");
  // Three unusable mirrors: one without the colon after http, one empty and one of 9000 slashes.
  o.table.services.push_back({"broken", "http://broken.game.invalid/", {"http//x", "", std::string(9000, '/')}, {}});
  // The reverse case: the mirror works, but the logical URL cannot be parsed.
  o.table.services.push_back({"nameless", "not even a url", {server.BaseUrl() + "/"}, {}});
  auto m = net::NetLibManager::Create(std::move(o));
  ASSERT_NE(m, nullptr);
  script::LuaEnv env;
  ASSERT_TRUE(env.Install(lua::ExportList()));
  ASSERT_EQ(env.DoString(R"(
    answers = {}
    local function ask(url)
      local req = NetLibManager.Instance:CreateHttpRequest(url, "GET", 3000)
      req:SetCallback(function(resp) answers[url] = resp.Rcode .. " " .. resp.Status .. " " .. resp.ErrorMsg end)
      req:Send()
    end
    ask("http://logic.game.invalid/bytes/3")
    ask("http://broken.game.invalid/x")
    ask("not even a url")
  )", "table"), script::CallStatus::Ok);
  const auto count = [&] {
    env.DoString("n = 0 for _ in pairs(answers) do n = n + 1 end", "count");
    return env.Globals().Get<int64_t>("n").value_or(0);
  };
  for (int i = 0; i < 20000 && count() < 3; ++i) {
    m->Update();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_EQ(count(), 3);
  // The url is pasted into a single-quoted Lua string, so it must not contain a quote or a
  // backslash.
  const auto answer = [&](const std::string& url) {
    env.DoString("a = answers['" + url + "']", "answer");
    return env.Globals().Get<std::string>("a").value_or("");
  };
  // Answers read as code, status and error text with blanks between. No HTTP answer came, so the
  // status is 0, and rfind with position 0 tests for this prefix; a longer answer means that the
  // error text is not empty.
  const std::string except = std::to_string(static_cast<int>(ResultCode::Except)) + " 0 ";
  EXPECT_EQ(answer("http://logic.game.invalid/bytes/3"), std::to_string(static_cast<int>(ResultCode::Succeeded)) + " 200 ");
  EXPECT_EQ(answer("http://broken.game.invalid/x").rfind(except, 0), 0u) << answer("http://broken.game.invalid/x");
  EXPECT_GT(answer("http://broken.game.invalid/x").size(), except.size()) << "with a text";
  EXPECT_EQ(answer("not even a url").rfind(except, 0), 0u) << answer("not even a url");
  EXPECT_GT(answer("not even a url").size(), except.size()) << "with a text";
  m->Destroy();
  engine::PlayerPrefs::Close();
}

TEST(MessageIdTest, FirstRunStartsAtOneAndTheNextRunContinuesAboveIt) {
  TempDir dir;
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  uint64_t last = 0;
  {
    auto m = net::NetLibManager::Create(Options("http://127.0.0.1:9/"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GenerateMessageId(), 1u);
    // After the 1 above, 100 more ids bring last to 101.
    for (int i = 0; i < 100; ++i) last = m->GenerateMessageId();
    m->Destroy();
  }
  engine::PlayerPrefs::Close();
  // Closing and opening again makes the second manager start from what the file holds, not from
  // values in memory.
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  auto m = net::NetLibManager::Create(Options("http://127.0.0.1:9/"));
  ASSERT_NE(m, nullptr);
  // Only a larger id is required: a new run may leave a gap but may not repeat an id.
  EXPECT_GT(m->GenerateMessageId(), last);
  EXPECT_EQ(net::NetLibManager::Create(Options("http://127.0.0.1:9/")), nullptr);  // one manager at a time
  m->Destroy();
  engine::PlayerPrefs::Close();
}

// Run by the next test in a child process: hands out ids, reports the last, and is killed.
TEST(MessageIdTest, CrashChild) {
  // The variable is set by the parent test alone, so an ordinary run of the suite skips this test
  // instead of killing itself.
  const char* dirText = std::getenv("NET_MESSAGE_ID_CRASH_DIR");
  if (dirText == nullptr) GTEST_SKIP() << "runs only as the child of KilledRunNeverRepeatsAnId";
  const std::filesystem::path dir(dirText);
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  auto m = net::NetLibManager::Create(Options("http://127.0.0.1:9/"));
  uint64_t last = 0;
  for (int i = 0; i < 150; ++i) last = m->GenerateMessageId();
  {
    // The inner block closes the file before the kill; SIGKILL runs no destructors, and text still
    // in the stream's buffer would be lost.
    std::ofstream(dir / "last.txt") << last;
  }
  ::kill(::getpid(), SIGKILL);
}

// The child ends without Destroy or Close, so only ids reserved in the file before the kill can
// keep the next run from repeating them.
TEST(MessageIdTest, KilledRunNeverRepeatsAnId) {
  TempDir dir;
  const std::string env = "NET_MESSAGE_ID_CRASH_DIR=" + dir.path().string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=MessageIdTest.CrashChild"};
  std::vector<char*> argv;
  // argv holds pointers into args, so args must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  std::string envCopy = env;
  // The child's environment consists of this one variable; nothing is inherited from the parent.
  envp.push_back(envCopy.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An ordinary exit would mean that the child skipped its test or failed before it reached the
  // kill.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  uint64_t last = 0;
  std::ifstream(dir / "last.txt") >> last;
  ASSERT_EQ(last, 150u);
  // Opened only after waitpid, so that the two processes never have the file open at the same
  // time.
  engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
  auto m = net::NetLibManager::Create(Options("http://127.0.0.1:9/"));
  ASSERT_NE(m, nullptr);
  EXPECT_GT(m->GenerateMessageId(), last);
  m->Destroy();
  engine::PlayerPrefs::Close();
}
