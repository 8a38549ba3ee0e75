// The network client without a server: ids, deferral, aborts of waiting records, waiters, flush,
// network reset and shutdown bookkeeping, bad input.
#include <gtest/gtest.h>

#include "ClientHarness.h"
#include "netlib/HttpAsyncResult.h"

using namespace NetLib;
using namespace netlib_test;

namespace {
constexpr const char* kPending = "http://pending.invalid/x";  // a channel whose endpoints never come
}

TEST(NetworkClientTest, MessageIdsContinueFromSetValue) {
  ClientHarness h({}, false);
  h.client->SetMessageId(41);
  EXPECT_EQ(h.client->GetMessageId(), 42u);
  EXPECT_EQ(h.client->GetMessageId(), 43u);
}

TEST(NetworkClientTest, StartupAndShutdownOnlyOnce) {
  ClientHarness h({}, false);
  EXPECT_EQ(NetworkClient::Instance(), h.client.get());
  EXPECT_TRUE(h.client->Startup());
  EXPECT_FALSE(h.client->Startup());
  bool called = false;
  h.client->Shutdown([&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_EQ(NetworkClient::Instance(), nullptr);
  EXPECT_FALSE(h.client->Startup());  // a stopped client does not start again
  auto r = MakeRequest(1, kPending);
  EXPECT_FALSE(r->Send());
}

TEST(NetworkClientTest, NoEndpointBecomesUnavailableAfterEightDeferrals) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  h.client->Startup();
  auto r = MakeRequest(7, kPending);
  r->MaxRetry = 0;
  ASSERT_TRUE(r->Send());
  ASSERT_TRUE(h.Settle());
  for (int i = 0; i < 7; ++i) {
    h.Step();
    EXPECT_TRUE(h.Drain().empty()) << "answered early, after " << i + 1 << " checks";
  }
  h.Step();
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Unavailable);
  EXPECT_EQ(got[0].error, "Network is not available");
  EXPECT_EQ(got[0].req, r.get());
  EXPECT_FALSE(r->InFlight());
}

TEST(NetworkClientTest, AbortOfDeferredRecordAnswersAbortInsteadOfSending) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  h.client->Startup();
  auto r = MakeRequest(9, kPending);
  r->MaxRetry = 3;
  ASSERT_TRUE(r->Send());
  ASSERT_TRUE(r->Abort());
  ASSERT_TRUE(r->Abort());  // twice: still one answer
  ASSERT_TRUE(h.Settle());
  h.Step();
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Abort);
  EXPECT_EQ(got[0].error, "Aborted");
  h.Step();
  EXPECT_TRUE(h.Drain().empty());
  // The mark does not outlive the answer: the same record can be sent again.
  EXPECT_FALSE(r->AbortMarked);
}

TEST(NetworkClientTest, BadUrlEndsWithExceptAndClearText) {
  ClientHarness h;
  auto r = MakeRequest(3, "::not a url::");
  ASSERT_TRUE(r->Send());
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Except);
  EXPECT_NE(got[0].error.find("Invalid URL"), std::string::npos) << got[0].error;
}

TEST(NetworkClientTest, SendTwiceAndReleaseTwiceAreHarmless) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  auto r = MakeRequest(5, kPending);
  r->MaxRetry = -8;  // fails at the first attempt
  // Both sends happen before the network thread starts, so the first is surely still queued:
  // a running thread could answer it in between and make the second send legitimate.
  ASSERT_TRUE(r->Send());
  EXPECT_FALSE(r->Send());  // already on its way
  h.client->Startup();
  std::vector<HttpResponseCtx*> got;
  for (int i = 0; i < 20000 && got.empty(); ++i) {
    h.client->HandleHttpResponse([&](HttpResponseCtx& resp) { got.push_back(&resp); });
    if (got.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0]->Release());
  EXPECT_FALSE(got[0]->Release());
  ASSERT_TRUE(h.Settle());
  h.Step();
  auto stats = h.client->GetStats();
  EXPECT_EQ(stats.httpResponsesIdle, stats.httpResponsesMade);
}

TEST(NetworkClientTest, WaiterOfIdZeroRequestIsAnswered) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  h.client->Startup();
  auto r = MakeRequest(0, kPending);
  r->MaxRetry = -8;
  auto waiter = r->WaitResponse();
  ASSERT_TRUE(waiter);
  ASSERT_TRUE(waiter->Wait(std::chrono::seconds(20)));
  HttpResponseCtx* resp = waiter->TakeResponse();
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Unavailable);
  resp->Release();
}

TEST(NetworkClientTest, SecondWaiterForSameIdFinishesTheFirstWithAbort) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  h.client->Startup();
  auto a = MakeRequest(11, kPending);
  auto b = MakeRequest(11, kPending);
  auto wa = a->WaitResponse();
  EXPECT_FALSE(wa->Wait(std::chrono::milliseconds(5)));  // time limit: nothing yet
  auto wb = b->WaitResponse();
  ASSERT_TRUE(wa->Wait(std::chrono::seconds(20)));
  EXPECT_EQ(wa->RespCtx->Rcode, ResultCode::Abort);
  EXPECT_NE(wa->RespCtx->ErrorMsg.find("Replaced"), std::string::npos);
  EXPECT_FALSE(wb->IsCompleted());
  // Flush answers everything that waits; untaken answers return to the pool with their handles.
  auto flush = h.client->FlushRequests(true);
  ASSERT_TRUE(flush->Wait(std::chrono::seconds(20)));
  ASSERT_TRUE(wb->Wait(std::chrono::seconds(20)));
  EXPECT_EQ(wb->RespCtx->Rcode, ResultCode::Abort);
  auto got = h.Collect(1);  // a's own deferred record, answered by the flush
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].error, "Flushing HttpRequest");
}

TEST(NetworkClientTest, NetworkChangeWithinIntervalIsDropped) {
  ClientHarness h({}, false);
  h.client->SetNetworkCheckInterval(8000);
  h.client->Startup();
  ASSERT_TRUE(h.Settle());
  h.ticks->Advance(9000);
  h.client->OnNetworkChanged();
  h.Step();
  EXPECT_EQ(h.client->GetStats().resets, 1);
  h.client->OnNetworkChanged();  // within 8 s of the last reset
  h.Step();
  EXPECT_EQ(h.client->GetStats().resets, 1);
  h.ticks->Advance(8000);
  h.client->OnNetworkChanged();
  h.Step();
  EXPECT_EQ(h.client->GetStats().resets, 2);
}

TEST(NetworkClientTest, ShutdownAnswersDeferredRecords) {
  ClientHarness h({}, false);
  h.client->DnsCacher().AddPendingChannel(kPending);
  h.client->Startup();
  auto r = MakeRequest(21, kPending);
  r->MaxRetry = 5;
  ASSERT_TRUE(r->Send());
  ASSERT_TRUE(h.Settle());
  h.client->Shutdown();
  auto got = h.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Abort);
  EXPECT_EQ(got[0].error, "Flushing HttpRequest");
}

TEST(NetworkClientTest, ChangeWhileOneIsHandledPostsNoSecondMarker) {
  ClientHarness h({}, false);
  h.client->OnNetworkChanged();  // posts the marker (the thread is not running yet)
  h.client->OnNetworkChanged();  // a change is being handled: nothing more is posted
  h.client->Startup();
  ASSERT_TRUE(h.Settle());
  auto s = h.client->GetStats();
  EXPECT_EQ(s.resets, 1);
  EXPECT_EQ(s.messages, 2);  // the marker, then the same marker posted again to finish the reset
}
