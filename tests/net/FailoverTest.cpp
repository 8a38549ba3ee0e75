// Mirrors and scores through a real client on a hand-driven clock: a failing mirror loses its
// traffic to a healthy one (seen in the channel records), and pings keep their cadence.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/netlib/ClientHarness.h"
#include "tests/support/http/Mirror.h"

using namespace NetLib;
using gorse::test::Fault;
using gorse::test::Mirror;
using netlib_test::ClientHarness;
using netlib_test::MakeRequest;

namespace {
NetworkClientOptions NoLookups() {
  NetworkClientOptions o;
  o.resolver = nullptr;
  return o;
}
std::map<std::string, rapidjson::Document> ByKey(const std::vector<std::string>& records) {
  std::map<std::string, rapidjson::Document> out;
  for (const std::string& r : records) {
    rapidjson::Document d;
    d.Parse(r.c_str());
    EXPECT_FALSE(d.HasParseError()) << r;
    out[d["Key"].GetString()] = std::move(d);
  }
  return out;
}
}  // namespace

TEST(FailoverTest, FailingMirrorLosesItsTrafficToTheHealthyOne) {
  struct Case {
    const char* name;
    int status;
    Fault fault;
    ResultCode firstAnswer;  // what the request that met the failing mirror got
  };
  for (const Case& c : std::vector<Case>{{"error status", 503, Fault::None, ResultCode::Not2xx},
                                         {"mirror dies", 200, Fault::ResetBeforeHeaders, ResultCode::Succeeded}}) {
    SCOPED_TRACE(c.name);
    Mirror bad, good;
    bad.SetStatus(c.status);
    bad.SetFault(c.fault);
    ClientHarness h(NoLookups(), false);
    h.client->LoadUriConfig("http://logic.game.invalid/", {bad.BaseUrl(), good.BaseUrl()},
                            {WorkingMode::Basic, WorkingMode::Basic});
    h.client->EnableRecords(true);
    h.client->Startup();
    std::vector<std::unique_ptr<HttpRequestCtx>> reqs;
    std::vector<ResultCode> answers;
    for (int i = 0; i < 10; ++i) {
      reqs.push_back(MakeRequest(static_cast<uint64_t>(i + 1), "http://logic.game.invalid/api"));
      reqs.back()->MaxRetry = 2;  // a transport error is retried on the next best mirror
      ASSERT_TRUE(reqs.back()->Send());
      auto got = h.Collect(1);
      ASSERT_EQ(got.size(), 1u);
      answers.push_back(got[0].rcode);
    }
    EXPECT_EQ(answers[0], c.firstAnswer);
    for (size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i], ResultCode::Succeeded) << i;
    EXPECT_EQ(bad.ApiRequests(), 1);
    EXPECT_EQ(good.ApiRequests(), c.firstAnswer == ResultCode::Succeeded ? 10 : 9);
    h.Step(60000);
    auto records = ByKey(*h.client->GetChannelRecords());
    ASSERT_EQ(records.size(), 2u);
    auto& badRec = records.at(bad.BaseUrl());
    auto& goodRec = records.at(good.BaseUrl());
    EXPECT_STREQ(badRec["Count"].GetString(), "1");
    EXPECT_STREQ(badRec["TotalFailure"].GetString(), "1");
    EXPECT_STREQ(goodRec["TotalSuccess"].GetString(), goodRec["Count"].GetString());
    EXPECT_GT(std::stod(goodRec["Score"].GetString()), std::stod(badRec["Score"].GetString()));
    // Nothing new since: no channel records the next minute.
    h.Step(60000);
    EXPECT_TRUE(h.client->GetChannelRecords()->empty());
  }
}

TEST(FailoverTest, PingsGoOutAtOnceThenOnePerTenSecondsEveryFiveMinutes) {
  Mirror a, b, c;
  ClientHarness h(NoLookups(), false);
  h.client->LoadUriConfig("http://logic.game.invalid/", {a.BaseUrl(), b.BaseUrl(), c.BaseUrl()},
                          {WorkingMode::Basic, WorkingMode::Basic, WorkingMode::Basic});
  h.client->SetPingUrl("http://logic.game.invalid/ping", "GET");
  h.client->SetPingUrl("udp://logic.game.invalid/ping", "GET");  // ignored
  h.client->EnableRecords(false);
  h.client->Startup();
  auto pings = [&] { return a.Pings() + b.Pings() + c.Pings(); };
  auto waitPings = [&](int n) {
    a.Server().WaitFor([&] { return pings() >= n; }, std::chrono::seconds(5));
    ASSERT_TRUE(h.Settle());
  };
  waitPings(3);
  EXPECT_EQ(pings(), 3);  // every endpoint at once
  EXPECT_EQ(a.Pings(), 1);
  for (int i = 0; i < 3; ++i) h.Step(10000);
  EXPECT_EQ(pings(), 3);  // nothing queued
  h.Step(300000 - 30000);  // the five-minute round: queued worst first, the first one sent now
  waitPings(4);
  EXPECT_EQ(pings(), 4);
  h.Step(10000);
  waitPings(5);
  EXPECT_EQ(pings(), 5);
  h.Step(10000);
  waitPings(6);
  EXPECT_EQ(pings(), 6);
  h.Step(10000);
  EXPECT_EQ(pings(), 6);
  // Every ping writes a request record, even a success, and none is delivered as a response.
  std::vector<std::string> records;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (records.size() < 6 && std::chrono::steady_clock::now() < until) {
    auto more = *h.client->GetRecords();  // the last answer may still be on its way in
    records.insert(records.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(records.size(), 6u);
  EXPECT_TRUE(h.Drain().empty());
}
