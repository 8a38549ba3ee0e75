// Host lookups of our own through a real client: answers become address endpoints, a changed
// answer on the 5-minute refresh, failures with retries backing off, shared lookup records,
// hostile answers.
#include <gtest/gtest.h>

#include "netlib/DemainInfo.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/http/HttpTestServer.h"

using namespace NetLib;
using gorse::test::HttpTestServer;
using netlib_test::ClientHarness;
using netlib_test::MakeRequest;

namespace {
// One TableResolver is shared by the test and the client, so a test can change, hold or fail an
// answer while the client runs. Startup is left to each test, which first scripts its answers.
struct DnsHarness {
  DnsHarness() : resolver(std::make_shared<io::TableResolver>()) {
    NetworkClientOptions o;
    o.resolver = resolver;
    h = std::make_unique<ClientHarness>(o, false);
  }
  // Every lookup started so far has answered and the network thread has handled the answers.
  void Quiet() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pending at zero says only that the lookups have answered. The second Settle lets the network
    // thread take those answers in, and the second reading catches a lookup which that work may
    // have started.
    for (;;) {
      ASSERT_TRUE(h->Settle());
      if (resolver->Pending() == 0) {
        ASSERT_TRUE(h->Settle());
        if (resolver->Pending() == 0) return;
      }
      // Bounded on the real clock, because the client's clock moves only when a test steps it.
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "lookups did not finish";
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::vector<std::string> Addresses(const std::string& key) {
    std::vector<std::string> out;
    if (ChannelInfo* info = h->client->DnsCacher().FindChannel(key)) {
      for (const ChannelStatistic* s : info->Channels) out.push_back(s->Ip.value_or(s->BaseUri.host));
    }
    return out;
  }
  std::shared_ptr<io::TableResolver> resolver;
  std::unique_ptr<ClientHarness> h;
};
}  // namespace

TEST(DnsTest, AnswerBecomesAddressEndpointAndRequestsKeepTheHostName) {
  HttpTestServer server;
  DnsHarness d;
  d.resolver->SetAnswer("svc.test", {"127.0.0.1"});
  d.h->client->Startup();
  const std::string authority = "svc.test:" + std::to_string(server.Port());
  auto req = MakeRequest(1, "http://" + authority + "/bytes/10");
  ASSERT_TRUE(req->Send());
  auto got = d.h->Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Host"), authority);
  EXPECT_EQ(d.Addresses("http://" + authority + "/"), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(d.resolver->Lookups("svc.test"), 1);
}

TEST(DnsTest, FiveMinuteRefreshReplacesChangedAddressesAndKeepsUnchangedOnes) {
  DnsHarness d;
  d.resolver->SetAnswer("svc.test", {"10.9.0.1", "10.9.0.2"});
  d.h->client->LoadUriConfig("http://logic.test/", {"http://svc.test:81/"}, {WorkingMode::Standard});
  d.h->client->Startup();
  d.Quiet();
  const std::string key = "http://logic.test:80/";
  EXPECT_EQ(d.Addresses(key), (std::vector<std::string>{"10.9.0.1", "10.9.0.2"}));
  // The record itself is remembered, not just its address: after the refresh, slot 1 must hold
  // this same object, not a new one with an equal address.
  ChannelStatistic* kept = d.h->client->DnsCacher().FindChannel(key)->Channels[1];
  d.resolver->SetAnswer("svc.test", {"10.9.0.3", "10.9.0.2"});
  d.h->Step(300000);
  d.Quiet();
  EXPECT_EQ(d.resolver->Lookups("svc.test"), 2);
  EXPECT_EQ(d.Addresses(key), (std::vector<std::string>{"10.9.0.3", "10.9.0.2"}));
  EXPECT_EQ(d.h->client->DnsCacher().FindChannel(key)->Channels[1], kept);
}

TEST(DnsTest, FailedLookupFailsWaitingRequestsAndRetriesWithDoublingDelay) {
  HttpTestServer server;
  DnsHarness d;
  d.resolver->SetFailure("down.test", "Host lookup of 'down.test' failed: Name or service not known");
  d.h->client->Startup();
  const std::string url = "http://down.test:" + std::to_string(server.Port()) + "/bytes/5";
  auto req = MakeRequest(2, url);
  ASSERT_TRUE(req->Send());
  d.Quiet();
  EXPECT_EQ(d.resolver->Lookups("down.test"), 1);
  d.h->Step();  // the waiting record comes round: every config URL failed
  d.Quiet();     // (and the first retry, which that check started, has failed too)
  auto got = d.h->Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Except);
  EXPECT_NE(got[0].error.find("Name or service not known"), std::string::npos) << got[0].error;
  // Retries 1, 2, 4, 8 s after each failure (the first retry ran with the check above): never a
  // lookup per check, never a spin.
  std::vector<int> lookups;
  for (int second = 0; second < 16; ++second) {
    d.h->Step();
    d.Quiet();
    lookups.push_back(d.resolver->Lookups("down.test"));
  }
  // Lookup 2 ran in the check before this loop. Its failure sets a 2 s wait, so lookup 3 comes at
  // index 1; then 4 s to index 5 and 8 s to index 13.
  EXPECT_EQ(lookups, (std::vector<int>{2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5}));
  // The host comes back: the next retry finds it and requests go through again.
  d.resolver->SetAnswer("down.test", {"127.0.0.1"});
  // Lookup 5 failed at index 13, which sets a 16 s wait. Two of those seconds passed in the loop
  // above, so the retry falls on the 14th step here, within the 16 allowed.
  for (int i = 0; i < 16 && d.Addresses("http://down.test:" + std::to_string(server.Port()) + "/").empty(); ++i) {
    d.h->Step();
    d.Quiet();
  }
  // A successful answer clears the backoff, so the 16 s delay does not linger.
  EXPECT_EQ(d.h->client->DnsCacher().FindDemain("down.test")->RetryDelayMs, 0u);
  auto again = MakeRequest(3, url);
  ASSERT_TRUE(again->Send());
  got = d.h->Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
}

TEST(DnsTest, RetryDelayDoublesUpToFiveMinutes) {
  DemainInfo record("h.test", nullptr, {});
  std::vector<uint64_t> delays;
  for (int i = 0; i < 12; ++i) {
    record.ScheduleRetry(1000);
    delays.push_back(record.RetryDelayMs);
  }
  // Doubling 256000 would give 512000, so the cap of 300000 takes over and holds.
  EXPECT_EQ(delays, (std::vector<uint64_t>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000,
                                           300000}));
  // The argument is the current tick, not a delay: 1000 + 300000. Each call sets the time afresh
  // from that tick instead of adding to the earlier one.
  EXPECT_EQ(record.RetryAtTick, 301000u);
}

TEST(DnsTest, ChannelsOfOneHostShareTheLookupRecord) {
  DnsHarness d;
  d.resolver->SetAnswer("shared.test", {"10.8.0.1", "10.8.0.2"});
  // Holding the answer keeps the first lookup pending while the second channel is loaded;
  // otherwise the test could not tell joining a lookup from copying a finished one.
  d.resolver->Hold("shared.test");
  d.h->client->LoadUriConfig("http://a.test/", {"http://shared.test/"}, {WorkingMode::Standard});
  d.h->client->LoadUriConfig("https://b.test/", {"https://shared.test/"}, {WorkingMode::Standard});  // joins the pending one
  d.resolver->Release("shared.test");
  d.h->client->Startup();
  d.Quiet();
  EXPECT_EQ(d.resolver->Lookups("shared.test"), 1);
  EXPECT_EQ(d.Addresses("https://b.test:443/"), (std::vector<std::string>{"10.8.0.1", "10.8.0.2"}));
  // A third channel made after the answer copies the addresses without a lookup.
  d.h->client->DnsCacher().TryAddChannel("http://c.test/", {"http://shared.test:8080/"}, {WorkingMode::Standard});
  // Read without Quiet, since the addresses must be there as soon as the channel is added. The
  // different port does not matter: the record belongs to the host.
  EXPECT_EQ(d.Addresses("http://c.test:80/"), (std::vector<std::string>{"10.8.0.1", "10.8.0.2"}));
  EXPECT_EQ(d.resolver->Lookups("shared.test"), 1);
}

TEST(DnsTest, HostileAnswersAreBounded) {
  DnsHarness d;
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
  d.resolver->SetAnswer("many.test", many);
  d.resolver->SetAnswer("empty.test", {});
  d.h->client->LoadUriConfig("http://many.test/", {"http://many.test/"}, {WorkingMode::Standard});
  d.h->client->LoadUriConfig("http://empty.test/", {"http://empty.test/"}, {WorkingMode::Standard});
  d.h->client->Startup();
  d.Quiet();
  EXPECT_EQ(d.Addresses("http://many.test:80/").size(), io::Resolver::kMaxAddresses);
  // An answer without addresses counts as a failure: the channel stays findable, with no endpoints
  // and an error text that says why.
  ChannelInfo* empty = d.h->client->DnsCacher().FindChannel("http://empty.test:80/");
  EXPECT_TRUE(empty->Channels.empty());
  EXPECT_NE(empty->GetExcept().find("No address found"), std::string::npos) << empty->GetExcept();
}
