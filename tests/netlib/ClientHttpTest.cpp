// The client driving real requests: retries and deadlines on a hand-driven clock, aborts racing
// completion, flush, network reset and shutdown with requests in flight.
#include <gtest/gtest.h>

#include <pthread.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string_view>

#include "ClientHarness.h"
#include "netlib/HttpAsyncResult.h"
#include "tests/support/http/HttpTestServer.h"

using namespace NetLib;
using namespace netlib_test;
using gorse::test::Fault;
using gorse::test::HttpTestServer;
using gorse::test::TestReply;
using gorse::test::TestRequest;

namespace {
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}
}  // namespace

TEST(ClientHttpTest, AlwaysTimingOutWithTwoRetriesIsSentThreeTimes) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/stall-headers"));
  req->MaxRetry = 2;
  req->TimeoutMs = 2000;
  ASSERT_TRUE(req->Send());
  for (size_t attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(server.WaitForRequests(attempt)) << "attempt " << attempt;
    ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().running == 1; }));
    h.Step();
    h.Step();
    EXPECT_TRUE(h.Drain().empty());
    h.Step();  // now past the 2000 ms deadline
    if (attempt < 3) {
      EXPECT_TRUE(h.Drain().empty()) << "delivered before the retries were used";
    }
  }
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Timeout);
  EXPECT_EQ(got[0].error, "Timeout");
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(ClientHttpTest, NoDataForASecondAfterHeadersIsLowSpeed) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/stall-body/5000?offset=0"));
  req->MinBytesPerSec = 1200;
  ASSERT_TRUE(req->Send());
  ASSERT_TRUE(server.WaitForRequests(1));
  std::vector<Answer> got;
  for (int i = 0; i < 6 && got.empty(); ++i) {
    h.Step();
    got = h.Collect(got.size() + 1, std::chrono::milliseconds(i < 5 ? 50 : 20000));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Timeout);
  EXPECT_EQ(got[0].error, "LowSpeed");
}

TEST(ClientHttpTest, RetryRulesByResult) {
  HttpTestServer server;
  ClientHarness h;
  struct Case {
    std::string path;
    int maxRetry;
    ResultCode rcode;
    size_t sends;
  };
  const std::vector<Case> cases = {
      {"/status/404", 3, ResultCode::Not2xx, 1},                     // never retried
      {"/reset-body/8000?offset=2000", 1, ResultCode::Except, 2},     // a truncated body is retried
      {"/reset", 2, ResultCode::Except, 3},
      {"/bytes/10", 5, ResultCode::Succeeded, 1},
  };
  size_t before = 0;
  uint64_t id = 0;
  for (const Case& c : cases) {
    auto req = MakeRequest(++id, server.Url(c.path));
    req->MaxRetry = c.maxRetry;
    ASSERT_TRUE(req->Send());
    auto got = h.Collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rcode, c.rcode) << c.path;
    EXPECT_EQ(server.RequestCount() - before, c.sends) << c.path;
    before = server.RequestCount();
  }
}

TEST(ClientHttpTest, AbortDuringDownloadAndAbortAfterLastByte) {
  HttpTestServer server;
  ClientHarness h;
  // The server sends half the body and then holds the rest until it is released (never, here):
  // whenever the abort lands after the first block, the exchange is still mid-body. The first
  // block is signalled by the request's own hook, so nothing here depends on how fast it comes.
  auto stalled = MakeRequest(1, server.Url("/stall-body/10000"));
  stalled->MaxRetry = 3;  // an abort is never retried
  std::promise<void> firstBlock;
  std::atomic<bool> signalled{false};
  stalled->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
    if (b && !signalled.exchange(true)) firstBlock.set_value();
  };
  ASSERT_TRUE(stalled->Send());
  ASSERT_EQ(firstBlock.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(stalled->Abort());
  auto got = h.Collect(1, std::chrono::seconds(60));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Abort);
  EXPECT_EQ(got[0].error, "Aborted");
  EXPECT_EQ(server.RequestCount(), 1u);
  // The step that handed over the block went on to count it before the abort could be handled.
  EXPECT_GT(stalled->DownloadProgress.load(), 0);

  // The abort lands after the body's end was read: the hooks run on the network thread, and the
  // abort the last one posts is handled after the exchange ended, so the result stays Succeeded.
  auto late = MakeRequest(2, server.Url("/bytes/3000"));
  std::atomic<bool> onNetworkThread{false};
  late->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
    if (b) return;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    onNetworkThread = std::string_view(name) == "Network Thread";
    late->Abort();
  };
  ASSERT_TRUE(late->Send());
  got = h.Collect(1, std::chrono::seconds(60));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
  EXPECT_EQ(got[0].contentLength, 3000);
  EXPECT_TRUE(onNetworkThread.load()) << "HTTP hooks run on the network thread";
  // The late abort found nothing left to stop: the record can go again and succeeds.
  late->WriteCallback = nullptr;
  ASSERT_TRUE(late->Send());
  got = h.Collect(1, std::chrono::seconds(60));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
}

// Aborts race the requests' last steps: every request is answered exactly once, either with its
// whole body or with Abort, never with a truncated "success".
TEST(ClientHttpTest, AbortRacingCompletionThousandsOfTimes) {
  HttpTestServer server;
  ClientHarness h;
  constexpr int kRounds = 2000, kWidth = 8;
  const std::string body = HttpTestServer::PatternBytes(3000);
  std::vector<std::unique_ptr<HttpRequestCtx>> reqs;
  for (int i = 0; i < kWidth; ++i) reqs.push_back(MakeRequest(static_cast<uint64_t>(i + 1), server.Url("/bytes/3000")));
  int succeeded = 0, aborted = 0;
  for (int round = 0; round < kRounds / kWidth; ++round) {
    for (int i = 0; i < kWidth; ++i) {
      ASSERT_TRUE(reqs[i]->Send());
      // Spread the abort over the whole life of the request, from before it is sent to after it ended.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((round * 7 + i * 13) % 400);
      while (std::chrono::steady_clock::now() < until) {
      }
      reqs[i]->Abort();
    }
    auto got = h.Collect(kWidth);
    ASSERT_EQ(got.size(), static_cast<size_t>(kWidth));
    std::set<HttpRequestCtx*> seen;
    for (const Answer& a : got) {
      EXPECT_TRUE(seen.insert(a.req).second) << "answered twice";
      if (a.rcode == ResultCode::Succeeded) {
        ++succeeded;
        EXPECT_EQ(a.body, body);
      } else {
        ++aborted;
        EXPECT_EQ(a.rcode, ResultCode::Abort) << a.error;
        EXPECT_EQ(a.error, "Aborted");
      }
    }
  }
  EXPECT_EQ(succeeded + aborted, kRounds);
  EXPECT_TRUE(h.Drain().empty());
  // Every request object and response record is back in its pool.
  EXPECT_TRUE(WaitUntil([&] {
    auto s = h.client->GetStats();
    return s.httpRequestsIdle == s.httpRequestsMade && s.httpResponsesIdle == s.httpResponsesMade;
  }));
  RecordProperty("succeeded", succeeded);
  RecordProperty("aborted", aborted);
}

namespace {
// A message whose handler holds the network thread until the test opens the gate: what is posted
// meanwhile is handled afterwards in one batch, in order.
struct GateMessage final : Brindle::List::SlistLinker {
  std::shared_future<void> open;
};
}  // namespace

TEST(ClientHttpTest, FlushAbortsRunningAndLaterRequestsAndWaitsForIdle) {
  HttpTestServer server;
  ClientHarness h({}, /*start=*/false);
  h.client->RegisterHandlers<GateMessage>({
      .run = NetworkClient::On<GateMessage>([](NetworkThreadKey, GateMessage* g) { g->open.wait_for(std::chrono::seconds(20)); }),
      .reset = NetworkClient::Ignore(),
      .flush = NetworkClient::Ignore(),
      .clear = NetworkClient::Ignore(),
  });
  ASSERT_TRUE(h.client->Startup());
  auto r1 = MakeRequest(1, server.Url("/stall-headers"));
  auto r2 = MakeRequest(2, server.Url("/stall-headers"));
  for (auto* r : {r1.get(), r2.get()}) ASSERT_TRUE(r->Send());
  ASSERT_TRUE(server.WaitForRequests(2));
  ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().running == 2; }));
  // The flush and a later record arrive together: the record meets the flush mode.
  std::promise<void> open;
  GateMessage gate;
  gate.open = open.get_future().share();
  ASSERT_TRUE(h.client->Notify(&gate));
  auto flush = h.client->FlushRequests(true);
  ASSERT_TRUE(flush);
  auto r3 = MakeRequest(3, server.Url("/bytes/10"));
  ASSERT_TRUE(r3->Send());
  open.set_value();
  ASSERT_TRUE(flush->Wait(std::chrono::seconds(20)));
  EXPECT_EQ(h.client->GetStats().running, 0);  // complete only once no request runs
  auto got = h.Collect(3);
  ASSERT_EQ(got.size(), 3u);
  for (const Answer& a : got) {
    EXPECT_EQ(a.rcode, ResultCode::Abort);
    EXPECT_EQ(a.error, a.req == r3.get() ? "Flushing HttpRequest" : "Flushing All Request");
  }
  // Back in run mode: requests go out again.
  auto r4 = MakeRequest(4, server.Url("/bytes/10"));
  ASSERT_TRUE(r4->Send());
  got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded);
}

TEST(ClientHttpTest, NetworkResetRestartsRunningRequestsWithoutUsingRetries) {
  HttpTestServer server;
  std::atomic<int> hits{0};
  server.Route("/flaky", [&](const TestRequest&) {
    return ++hits <= 2 ? TestReply::WithFault(Fault::StallBeforeHeaders, "late") : TestReply::Ok("fresh");
  });
  ClientHarness h;
  h.client->EnableNetworkCheck();
  ASSERT_NE(h.client->Watcher(), nullptr);
  auto r1 = MakeRequest(1, server.Url("/flaky"));
  auto r2 = MakeRequest(2, server.Url("/flaky"));
  auto r3 = MakeRequest(3, server.Url("/status/404"));
  ASSERT_TRUE(r1->Send());
  ASSERT_TRUE(r2->Send());
  ASSERT_TRUE(server.WaitForRequests(2));
  ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().running == 2; }));
  h.client->Watcher()->InjectChange(io::NetworkChange::AddressChanged);
  if (!WaitUntil([&] { return h.client->GetStats().resets == 1; }, std::chrono::seconds(3))) {
    ADD_FAILURE() << "the platform's network change did not reach the client; resetting directly";
    h.client->OnNetworkChanged();
  }
  ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().resets == 1 && h.client->GetStats().running == 0; }));
  ASSERT_TRUE(r3->Send());
  auto got = h.Collect(1);  // a Not2xx is delivered, not restarted
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Not2xx);
  EXPECT_TRUE(h.Drain().empty());  // the reset's victims wait for the next check
  // A parked record that is aborted is answered with the abort instead of being sent again.
  auto r4 = MakeRequest(4, server.Url("/flaky"));
  ASSERT_TRUE(r4->Send());
  ASSERT_TRUE(h.Settle());
  ASSERT_TRUE(r2->Abort());
  h.Step();
  got = h.Collect(3);
  ASSERT_EQ(got.size(), 3u);
  for (const Answer& a : got) {
    if (a.req == r2.get()) {
      EXPECT_EQ(a.rcode, ResultCode::Abort);
      EXPECT_EQ(a.error, "Aborted");
    } else {
      EXPECT_EQ(a.rcode, ResultCode::Succeeded) << a.error;
      EXPECT_EQ(a.body, "fresh");
    }
  }
  EXPECT_EQ(r1->MaxRetry, 0);
  EXPECT_EQ(hits.load(), 4);  // two stalled, then r1 and r4 once each; r2 never again
}

TEST(ClientHttpTest, ShutdownAnswersEveryRequestInFlight) {
  HttpTestServer server;
  ClientHarness h;
  std::vector<std::unique_ptr<HttpRequestCtx>> reqs;
  for (int i = 0; i < 3; ++i) {
    reqs.push_back(MakeRequest(static_cast<uint64_t>(i + 1), server.Url(i == 2 ? "/stall-body/9000" : "/stall-headers")));
    reqs.back()->MaxRetry = 5;
    ASSERT_TRUE(reqs.back()->Send());
  }
  ASSERT_TRUE(server.WaitForRequests(3));
  ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().running == 3; }));
  h.client->Shutdown();
  auto got = h.Drain();
  ASSERT_EQ(got.size(), 3u);
  for (const Answer& a : got) {
    EXPECT_EQ(a.rcode, ResultCode::Abort);
    EXPECT_EQ(a.error, "Release netlib");
  }
  EXPECT_EQ(server.RequestCount(), 3u);
}

namespace {
// CPU ticks (utime + stime, in clock ticks) of every thread of this process except the caller's.
long OtherThreadsCpuTicks() {
  const long self = static_cast<long>(syscall(SYS_gettid));
  long total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atol(e->d_name) == self) continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(text.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::atol(field.c_str());
      if (i == 15) stime = std::atol(field.c_str());
    }
    total += utime + stime;
  }
  closedir(dir);
  return total;
}
}  // namespace

// A running client with a kept-alive connection and nothing to do sleeps: over a second its
// threads use no measurable CPU (they wake once, for the periodic check).
TEST(ClientHttpTest, IdleClientUsesNoCpu) {
  HttpTestServer server;
  NetworkClient client;  // the real clock: the periodic check runs as in production
  ASSERT_TRUE(client.Startup());
  auto req = MakeRequest(1, server.Url("/bytes/100"));
  auto waiter = req->WaitResponse();
  ASSERT_TRUE(waiter->Wait(std::chrono::seconds(20)));
  waiter->TakeResponse()->Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the release be handled
  const long before = OtherThreadsCpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = OtherThreadsCpuTicks() - before;
  client.Shutdown();
  EXPECT_LE(used, 1) << "clock ticks used by an idle client in one second";
}
