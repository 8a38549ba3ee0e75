// The client driving real requests: retries and deadlines on a hand-driven clock, aborts racing
// completion, flush, network reset and shutdown with requests in flight.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <set>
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
  auto stalled = MakeRequest(1, server.Url("/stall-body/10000"));
  stalled->MaxRetry = 3;  // an abort is never retried
  ASSERT_TRUE(stalled->Send());
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(WaitUntil([&] { return stalled->DownloadProgress.load() > 0; }));
  ASSERT_TRUE(stalled->Abort());
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Abort);
  EXPECT_EQ(got[0].error, "Aborted");
  EXPECT_EQ(server.RequestCount(), 1u);

  // The abort lands after the body's end was read but before the request finished. The hook waits
  // for the network thread to handle the abort, which it can only do from a completion thread: when
  // the whole exchange completed before the network thread had published its first step, the chain
  // (and the hook) runs on the network thread itself, so that attempt only aborts and goes again.
  bool offNetworkThread = false;
  for (uint64_t id = 2; id < 7 && !offNetworkThread; ++id) {
    auto late = MakeRequest(id, server.Url("/bytes/3000"));
    std::atomic<bool> abortHandled{false}, onNetworkThread{false};
    late->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
      if (b) return;
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      onNetworkThread = std::string_view(name) == "Network Thread";
      const int64_t before = h.client->GetStats().messages;
      late->Abort();
      if (!onNetworkThread) abortHandled = WaitUntil([&] { return h.client->GetStats().messages > before; });
    };
    ASSERT_TRUE(late->Send());
    got = h.Collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
    EXPECT_EQ(got[0].contentLength, 3000);
    offNetworkThread = !onNetworkThread.load();
    if (offNetworkThread) {
      EXPECT_TRUE(abortHandled.load());
    }
  }
  EXPECT_TRUE(offNetworkThread) << "the hook never ran on a completion thread";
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

TEST(ClientHttpTest, FlushAbortsRunningAndLaterRequestsAndWaitsForIdle) {
  HttpTestServer server;
  ClientHarness h;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto r1 = MakeRequest(1, server.Url("/stall-headers"));
  auto r2 = MakeRequest(2, server.Url("/stall-headers"));
  for (auto* r : {r1.get(), r2.get()}) {
    // Holds each aborted request in its last step until the test lets it go, so the flush is
    // certainly still waiting for them while later records come in.
    r->FinishCallback = [released](HttpResponseCtx&) { released.wait_for(std::chrono::seconds(20)); };
    ASSERT_TRUE(r->Send());
  }
  ASSERT_TRUE(server.WaitForRequests(2));
  ASSERT_TRUE(WaitUntil([&] { return h.client->GetStats().running == 2; }));
  auto flush = h.client->FlushRequests(true);
  ASSERT_TRUE(flush);
  auto r3 = MakeRequest(3, server.Url("/bytes/10"));
  ASSERT_TRUE(r3->Send());
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].req, r3.get());
  EXPECT_EQ(got[0].rcode, ResultCode::Abort);
  EXPECT_EQ(got[0].error, "Flushing HttpRequest");
  EXPECT_FALSE(flush->Wait(std::chrono::milliseconds(20)));  // two requests still run
  release.set_value();
  ASSERT_TRUE(flush->Wait(std::chrono::seconds(20)));
  EXPECT_EQ(h.client->GetStats().running, 0);
  got = h.Collect(2);
  ASSERT_EQ(got.size(), 2u);
  for (const Answer& a : got) {
    EXPECT_EQ(a.rcode, ResultCode::Abort);
    EXPECT_EQ(a.error, "Flushing All Request");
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
