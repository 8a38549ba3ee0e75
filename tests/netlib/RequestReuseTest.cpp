// One request record used again and again: upload progress of a body fed block by block, and aborts
// that arrive after the use they were meant for (they must never stop the record's next use).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "netlib/HttpAsyncResult.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HttpTestServer;
using NetLib::BufferBlock;
using NetLib::HttpResponseCtx;
using NetLib::NetworkClient;
using NetLib::NetworkThreadKey;
using NetLib::ResultCode;
using netlib_test::ClientHarness;
using netlib_test::MakeRequest;

// A message that runs a test's action on the network thread.
struct ActionMessage final : Brindle::List::SlistLinker {
  std::function<void()> action;
};

void RegisterActions(NetworkClient& client) {
  const NetworkClient::Handler run = NetworkClient::On<ActionMessage>([](NetworkThreadKey, ActionMessage* m) { m->action(); });
  client.RegisterHandlers<ActionMessage>({.run = run, .reset = run, .flush = run, .clear = run});
}

HttpResponseCtx* RoundTrip(NetLib::HttpRequestCtx& req) {
  auto waiter = req.WaitResponse();
  if (!waiter || !waiter->Wait(std::chrono::seconds(30))) return nullptr;
  return waiter->TakeResponse();
}

// The progress a body fed by ReadCallback shows each time the next block is asked for: measured
// against the caller's ContentLength (the wire carries no length), never beyond 1, and 0 throughout
// when no length was given.
TEST(RequestReuseTest, UploadProgressOfACallbackBodyFollowsContentLength) {
  HttpTestServer server;
  ClientHarness h;
  struct Case {
    int64_t contentLength;
    std::vector<float> seen;  // at each ReadCallback call: before the body, after 1, 2 and 3 blocks
  };
  const Case cases[] = {
      {3000, {0.0f, 1.0f / 3, 2.0f / 3, 1.0f}},
      {1500, {0.0f, 2.0f / 3, 1.0f, 1.0f}},  // a length short of the body: clamped
      {0, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentLength);
    auto req = MakeRequest(1, server.Url("/echo"), "POST");
    req->ContentLength = c.contentLength;
    std::vector<float> seen;
    int blocks = 0;
    req->ReadCallback = [&]() -> std::unique_ptr<BufferBlock> {
      seen.push_back(req->UploadProgress.load());
      if (blocks == 3) return nullptr;
      ++blocks;
      return BufferBlock::CopyOf(HttpTestServer::PatternBytes(1000, 1000 * (blocks - 1)));
    };
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
    EXPECT_EQ(resp->BodyText(), HttpTestServer::PatternBytes(3000));
    ASSERT_EQ(seen.size(), c.seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_FLOAT_EQ(seen[i], c.seen[i]) << "call " << i;
    }
    EXPECT_EQ(req->UploadProgress.load(), 1.0f);  // the answer came: everything was sent
    resp->Release();
  }
}

// An abort asked for while use 1 is on its way reaches the network thread only after use 1 was
// answered and the record was sent again: it belongs to use 1 and must leave use 2 alone. The
// order is forced by holding the network thread in an action between the answer and the abort.
TEST(RequestReuseTest, AbortThatArrivesAfterItsUseWasAnsweredSparesTheNextUse) {
  HttpTestServer server;
  ClientHarness h({}, /*start=*/false);
  RegisterActions(*h.client);
  ASSERT_TRUE(h.client->Startup());
  auto req = MakeRequest(1, server.Url("/bytes/100"));

  std::promise<void> resent;
  std::shared_future<void> resentSeen = resent.get_future().share();
  std::atomic<bool> held{false};
  ActionMessage hold, queueAbort;
  // Runs on the network thread while the answer of use 1 is about to be handed out (still on its
  // way): the abort is taken now, and the thread is then held until the record was sent again.
  hold.action = [&] {
    held = true;
    EXPECT_EQ(resentSeen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  };
  queueAbort.action = [&] {
    EXPECT_TRUE(req->InFlight());
    h.client->Notify(&hold);
    EXPECT_TRUE(req->Abort());  // queued behind the hold
  };
  std::atomic<bool> armed{true};
  req->FinishCallback = [&](HttpResponseCtx&) {
    if (armed.exchange(false)) h.client->Notify(&queueAbort);
  };
  ASSERT_TRUE(req->Send());

  auto first = h.Collect(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rcode, ResultCode::Succeeded) << first[0].error;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!held && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_TRUE(held.load());
  ASSERT_TRUE(req->Send());  // use 2, while the abort of use 1 waits in the queue
  resent.set_value();

  auto second = h.Collect(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rcode, ResultCode::Succeeded) << second[0].error;
  EXPECT_EQ(second[0].body.size(), 100u);
}

// An abort asked for while the record is not on its way (between an answer and the next send)
// has no use to stop, even though the next use is on its way by the time the abort is handled.
TEST(RequestReuseTest, AbortBetweenUsesSparesTheNextUse) {
  HttpTestServer server;
  ClientHarness h({}, /*start=*/false);
  RegisterActions(*h.client);
  ASSERT_TRUE(h.client->Startup());
  auto req = MakeRequest(1, server.Url("/bytes/100"));
  ASSERT_TRUE(req->Send());
  std::vector<ResultCode> got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < 2 && std::chrono::steady_clock::now() < until) {
    h.client->HandleHttpResponse([&](HttpResponseCtx& resp) {
      got.push_back(resp.Rcode);
      resp.Release();
      if (got.size() == 1) {
        EXPECT_TRUE(req->Abort());
        EXPECT_TRUE(req->Send());
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(got, (std::vector<ResultCode>{ResultCode::Succeeded, ResultCode::Succeeded}));
}

// Aborts from another thread racing completions and immediate re-sends: every use is answered
// exactly once, as Succeeded or as Abort; once the aborts stop, every later use succeeds (none of
// them is hit by an abort left over from an earlier use).
TEST(RequestReuseTest, AbortsRacingCompletionAndReuseNeverReachALaterUse) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/bytes/100"));
  std::atomic<bool> stop{false};
  std::atomic<int> aborts{0};
  std::thread aborter([&] {
    while (!stop.load()) {
      req->Abort();
      aborts.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  constexpr int kRacing = 300, kAfter = 30;
  int answered = 0, aborted = 0, succeeded = 0, afterStop = 0, afterStopOk = 0;
  ASSERT_TRUE(req->Send());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered < kRacing + kAfter && std::chrono::steady_clock::now() < until) {
    h.client->WaitHttpResponse(std::chrono::milliseconds(100));
    h.client->HandleHttpResponse([&](HttpResponseCtx& resp) {
      ++answered;
      if (answered > kRacing) {
        ++afterStop;
        if (resp.Rcode == ResultCode::Succeeded) ++afterStopOk;
      } else if (resp.Rcode == ResultCode::Succeeded) {
        ++succeeded;
      } else {
        EXPECT_EQ(resp.Rcode, ResultCode::Abort) << resp.ErrorMsg;
        ++aborted;
      }
      resp.Release();
      if (answered == kRacing) {
        stop = true;
        aborter.join();
      }
      if (answered < kRacing + kAfter) {
        EXPECT_TRUE(req->Send());
      }
    });
  }
  if (aborter.joinable()) {
    stop = true;
    aborter.join();
  }
  EXPECT_EQ(answered, kRacing + kAfter);
  EXPECT_EQ(succeeded + aborted, kRacing);
  EXPECT_GT(aborts.load(), 0);
  EXPECT_EQ(afterStopOk, afterStop);
  ASSERT_TRUE(h.Settle());
  EXPECT_TRUE(h.Drain().empty());  // nothing answered twice
}

}  // namespace
