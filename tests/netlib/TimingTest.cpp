// The timing ticks of one exchange, as its answer carries them: every tick is read from the
// client's one clock (also after its 32-bit source wrapped), they come in the exchange's order,
// and a request without a body connects, uploads and starts waiting for its answer at one tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ClientHarness.h"
#include "tests/support/http/HttpTestServer.h"

using namespace NetLib;
using namespace netlib_test;
using gorse::test::HttpTestServer;

namespace {

// Sends req and waits (bounded) for its answer's times; nothing when none came.
std::optional<ExchangeTimes> TimesOf(NetworkClient& client, HttpRequestCtx& req, int* status = nullptr) {
  if (!req.Send()) return std::nullopt;
  std::optional<ExchangeTimes> out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!out && std::chrono::steady_clock::now() < until) {
    client.HandleHttpResponse([&](HttpResponseCtx& r) {
      if (r.ReqCtx == &req) {
        out = r.Times;
        if (status) *status = r.Status;
      }
      r.Release();
    });
    if (!out) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return out;
}

}  // namespace

TEST(TimingTest, EveryTickOfAnExchangeIsTheClientsClockAlsoAfterItsSourceWrapped) {
  HttpTestServer server;
  ClientHarness h;
  // Two and a half turns of the 32-bit millisecond source, read by the client at every quarter.
  for (int i = 0; i < 10; ++i) h.Step(0x40000000u);
  const uint64_t t = h.client->GetTickCount();
  ASSERT_GT(t, uint64_t{1} << 33) << "the client's clock carries the wraps";
  auto post = MakeRequest(1, server.Url("/echo"), "POST");
  for (int i = 0; i < 3; ++i) post->AppendBody(std::string(1000, static_cast<char>('a' + i)));
  int status = 0;
  // The hand-driven clock stands still during the exchange: every tick is exactly its value.
  std::optional<ExchangeTimes> first = TimesOf(*h.client, *post, &status);
  ASSERT_TRUE(first);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(*first, (ExchangeTimes{t, t, t, t, t, t}));
  h.Step(5000);
  auto get = MakeRequest(2, server.Url("/bytes/2500"));
  std::optional<ExchangeTimes> second = TimesOf(*h.client, *get);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (ExchangeTimes{t + 5000, t + 5000, t + 5000, t + 5000, t + 5000, t + 5000}));
}

TEST(TimingTest, TicksComeInTheExchangesOrderAndABodilessRequestConnectsAndUploadsAtOneTick) {
  HttpTestServer server;
  NetworkClientOptions options;
  NetworkClient client(options);
  ASSERT_TRUE(client.Startup());
  struct Row {
    const char* what;
    const char* method;
    const char* path;
    int bodyBlocks;
  } rows[] = {{"no body, no headers", "GET", "/bytes/2500", 0}, {"a body of three blocks", "POST", "/echo", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint64_t before = client.GetTickCount();
    auto req = MakeRequest(7, server.Url(row.path), row.method);
    for (int i = 0; i < row.bodyBlocks; ++i) req->AppendBody(std::string(1000, 'x'));
    std::optional<ExchangeTimes> got = TimesOf(client, *req);
    const uint64_t after = client.GetTickCount();
    ASSERT_TRUE(got);
    EXPECT_LE(before, got->Started);
    EXPECT_LE(got->Started, got->Connected);
    EXPECT_LE(got->Connected, got->Uploaded);
    EXPECT_LE(got->Uploaded, got->Response);
    EXPECT_LE(got->Response, got->Downloaded);
    EXPECT_LE(got->Downloaded, got->Finished);
    EXPECT_LE(got->Finished, after);
    if (row.bodyBlocks == 0) {
      EXPECT_EQ(got->Connected, got->Uploaded) << "straight to the answer";
    }
  }
  client.Shutdown();
}
