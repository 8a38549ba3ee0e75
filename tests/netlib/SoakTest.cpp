// Soak: many requests from several producer threads against the fault server with every fault mode
// mixed in. Each is answered exactly once with a result its fault allows; the pools refill.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "ClientHarness.h"
#include "tests/support/http/HttpTestServer.h"

using namespace NetLib;
using namespace netlib_test;
using gorse::test::HttpTestServer;

namespace {

struct Kind {
  const char* path;        // on the server; "!" = a URL nobody listens on, "?" = not a URL
  int weight;
  ResultCode expected;
  uint32_t timeoutMs = 0;
  uint32_t minBytesPerSec = 0;
  int maxRetry = 0;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      // One retry, as callers use it: a server closing a kept-alive connection (the /close/ case)
      // can race the next request on it, which then fails once with "Empty reply from server".
      {"/bytes/100", 30, ResultCode::Succeeded, 0, 0, 1},
      {"/bytes/5000", 10, ResultCode::Succeeded, 0, 0, 1},
      {"/chunked/3000?chunk=700", 6, ResultCode::Succeeded, 0, 0, 1},
      {"/redirect/2", 4, ResultCode::Succeeded, 0, 0, 1},
      {"/close/200", 4, ResultCode::Succeeded, 0, 0, 1},
      {"/status/404", 6, ResultCode::Not2xx, 0, 0, 1},
      {"/status/500", 6, ResultCode::Not2xx, 0, 0, 1},
      {"/loop", 2, ResultCode::Not2xx, 0, 0, 1},
      {"/reset-body/6000?offset=2500", 4, ResultCode::Except, 0, 0, 1},
      {"/reset", 3, ResultCode::Except},
      {"/longer/2000", 3, ResultCode::Except},
      {"/garbage", 3, ResultCode::Except},
      {"/endless-headers", 2, ResultCode::Except},
      {"/huge-header?size=200000", 2, ResultCode::Except},
      {"/stall-headers", 1, ResultCode::Timeout, 2000},
      {"/stall-body/6000?offset=0", 1, ResultCode::Timeout, 0, 1200},
      {"!", 2, ResultCode::Except},
      {"?", 1, ResultCode::Except},
  };
  return kinds;
}

int Requests() {
  if (const char* env = std::getenv("NETLIB_SOAK_REQUESTS")) return std::max(1, std::atoi(env));
#if defined(__SANITIZE_THREAD__)
  return 6000;  // the race detector costs ~10x; the interleavings, not the count, matter there
#else
  return 20000;
#endif
}

struct Slot {
  HttpRequestCtx req;
  const Kind* kind = nullptr;
  bool aborted = false;
  // The record's flight once the current use is answered: an answer seen with any other value
  // belongs to an earlier use (a stray second answer), not to this one.
  uint64_t answeredFlight = 0;
  std::atomic<bool> busy{false};
};

}  // namespace

TEST(NetlibSoak, TwentyThousandMixedRequestsFromFourProducers) {
  HttpTestServer server;
  RefusingPort refusing;
  const std::string deadUrl = refusing.Url("/x");
  ClientHarness h;
  const int total = Requests();
  constexpr int kProducers = 4, kSlotsPerProducer = 48;
  std::vector<std::unique_ptr<Slot[]>> slots;
  for (int p = 0; p < kProducers; ++p) slots.push_back(std::make_unique<Slot[]>(kSlotsPerProducer));

  std::vector<const Kind*> wheel;
  for (const Kind& k : Kinds())
    for (int i = 0; i < k.weight; ++i) wheel.push_back(&k);

  std::atomic<bool> stop{false};
  std::atomic<int> sendFailures{0};
  // The clock runs fast so that stalls end by their deadlines within milliseconds.
  std::thread ticker([&] {
    while (!stop.load()) {
      h.ticks->Advance(500);
      h.client->Wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      const int mine = total / kProducers + (p < total % kProducers ? 1 : 0);
      uint64_t n = 0;
      for (int sent = 0; sent < mine && !stop.load();) {
        bool any = false;
        for (int s = 0; s < kSlotsPerProducer && sent < mine; ++s) {
          Slot& slot = slots[p][s];
          if (slot.busy.load(std::memory_order_acquire)) continue;
          any = true;
          ++n;
          const Kind* kind = wheel[(n * 7919 + static_cast<uint64_t>(p) * 104729) % wheel.size()];
          slot.kind = kind;
          slot.aborted = (n % 23) == 0;
          slot.req.ResetForReuse();
          slot.req.MessageId = (static_cast<uint64_t>(p) << 32) | n;
          slot.req.Url = kind->path[0] == '!' ? deadUrl : kind->path[0] == '?' ? "http//bad url" : server.Url(kind->path);
          slot.req.TimeoutMs = kind->timeoutMs;
          slot.req.MinBytesPerSec = kind->minBytesPerSec;
          slot.req.MaxRetry = kind->maxRetry;
          slot.req.UserCtx = std::shared_ptr<void>(&slot, [](void*) {});
          slot.answeredFlight = slot.req.Flight() + 2;  // Send makes it odd, the answer even again
          slot.busy.store(true, std::memory_order_release);
          if (!slot.req.Send()) {
            sendFailures.fetch_add(1);
            slot.busy.store(false);
            continue;
          }
          if (slot.aborted) slot.req.Abort();
          ++sent;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }

  int answered = 0, doubles = 0, strays = 0, wrong = 0;
  std::map<std::string, int> byCode;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (answered < total && std::chrono::steady_clock::now() < until) {
    bool got = false;
    h.client->HandleHttpResponse([&](HttpResponseCtx& resp) {
      got = true;
      auto* slot = static_cast<Slot*>(resp.ReqCtx->UserCtx.get());
      if (!slot->busy.load(std::memory_order_acquire)) ++doubles;
      if (resp.ReqCtx->Flight() != slot->answeredFlight) {
        // Judged against the current use's kind it would look like a wrong result; it is not one.
        if (++strays < 10) ADD_FAILURE() << "an answer of an earlier use of the record came after " << slot->kind->path
                                         << " was sent: " << ResultCodeName(resp.Rcode) << " '" << resp.ErrorMsg << "'";
        resp.Release();
        return;
      }
      const bool ok = resp.Rcode == slot->kind->expected || (slot->aborted && resp.Rcode == ResultCode::Abort);
      if (!ok) {
        if (++wrong < 10) {
          ADD_FAILURE() << slot->kind->path << (slot->aborted ? " (aborted)" : "") << ": " << ResultCodeName(resp.Rcode)
                        << " '" << resp.ErrorMsg << "'";
        }
      }
      ++byCode[std::string(ResultCodeName(resp.Rcode))];
      ++answered;
      resp.Release();
      slot->busy.store(false, std::memory_order_release);
    });
    if (!got) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  for (auto& t : producers) t.join();
  ticker.join();
  EXPECT_EQ(answered, total);
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(strays, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sendFailures.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(h.Drain().empty()) << "answered more than once";
  // Every request object and response record is back in its pool.
  const auto poolsUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  NetworkClient::Stats s;
  do {
    s = h.client->GetStats();
    if (s.httpRequestsIdle == s.httpRequestsMade && s.httpResponsesIdle == s.httpResponsesMade && s.running == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < poolsUntil);
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.httpRequestsIdle, s.httpRequestsMade);
  EXPECT_EQ(s.httpResponsesIdle, s.httpResponsesMade);
  std::string summary;
  for (auto& [code, count] : byCode) summary += code + "=" + std::to_string(count) + " ";
  RecordProperty("results", summary);
  RecordProperty("pool_requests", static_cast<int>(s.httpRequestsMade));
  RecordProperty("pool_responses", static_cast<int>(s.httpResponsesMade));
  std::printf("soak: %d answered; %s; pools: %lld requests, %lld responses\n", answered, summary.c_str(),
              static_cast<long long>(s.httpRequestsMade), static_cast<long long>(s.httpResponsesMade));
}
