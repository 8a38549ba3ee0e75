// Every fault mode of the test server against the client: each ends in a clear result, nothing hangs.
#include <gtest/gtest.h>

#include "platform/io/HttpClient.h"
#include "tests/io/HttpTestUtil.h"
#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {
namespace {

using io::HttpErrorKind;

// One row of the fault table: the path to fetch and how that exchange must end. The test branches
// on kind. With a kind it also checks failedAt, message and the URL in the error; without one it
// ignores failedAt and message, so successful rows leave them empty. Status and bodyBytes count in
// both cases.
struct FaultCase {
  const char* name;
  const char* path;
  std::optional<HttpErrorKind> kind;  // nullopt: the exchange succeeds
  const char* failedAt;               // operation that fails
  const char* message;                // part of the error text
  int status;                         // status seen (response or the error's response)
  std::size_t bodyBytes;              // bytes read before the end or the error
};

// gtest finds this operator by argument-dependent lookup and prints the row's name in failure
// output; without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

class HttpFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  // Members are destroyed in reverse order, so the client goes first, while the server and the
  // pool it was built on still exist. Keep the pool above the client.
  io::IoPool pool{2};
  HttpTestServer server;
  io::HttpClient client{pool};
};

TEST_P(HttpFaultTest, EndsWithTheExpectedResult) {
  const FaultCase& c = GetParam();
  Exchange ex = Get(client, server.Url(c.path));
  // Checked before the branch, so a hang is reported as a timeout and not as a wrong error kind or
  // a missing response.
  ASSERT_NE(ex.failedAt, "timeout");
  if (!c.kind) {
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.Status(), c.status);
  } else {
    ASSERT_TRUE(ex.error) << "succeeded with status " << ex.Status();
    // Comparing the names instead of the enum values makes a mismatch readable in the test log.
    EXPECT_EQ(io::HttpErrorKindName(ex.error->kind), io::HttpErrorKindName(*c.kind)) << ex.error->message;
    EXPECT_EQ(ex.failedAt, c.failedAt) << ex.error->message;
    EXPECT_NE(ex.error->message.find(c.message), std::string::npos) << ex.error->message;
    EXPECT_EQ(ex.error->url, server.Url(c.path));
    // An error can bring its own response, as the redirect loop does with its 302; otherwise the
    // status comes from the exchange. When no headers were accepted, as with /reset, the result is
    // 0.
    int status = ex.error->response ? ex.error->response->status : ex.Status();
    EXPECT_EQ(status, c.status);
  }
  // Bytes delivered before a failure count too: /reset-body/100000 must hand over 50000 bytes and
  // only then report the reset.
  EXPECT_EQ(ex.body.size(), c.bodyBytes);
}

// A 404 or 500 is a successful exchange here, because the error kinds are for exchanges that
// break. Too long a Content-Length fails after all 5000 bytes have arrived, with 10 still awaited,
// while too short a one just ends the body at 4990. The lambda turns each name into the test's
// suffix, so names must be unique and use only characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Faults, HttpFaultTest,
    ::testing::Values(
        FaultCase{"ResetMidBody", "/reset-body/100000", HttpErrorKind::Transport, "read", "reset by peer", 200, 50000},
        FaultCase{"ResetBeforeHeaders", "/reset", HttpErrorKind::Transport, "response", "reset by peer", 0, 0},
        FaultCase{"ContentLengthLonger", "/longer/5000", HttpErrorKind::Transport, "read", "10 bytes remaining", 200, 5000},
        FaultCase{"ContentLengthShorter", "/shorter/5000", std::nullopt, "", "", 200, 4990},
        FaultCase{"Chunked", "/chunked/25000?chunk=777", std::nullopt, "", "", 200, 25000},
        FaultCase{"SlowDrip", "/drip/3000?rate=30000", std::nullopt, "", "", 200, 3000},
        FaultCase{"CloseAfterResponse", "/close/100", std::nullopt, "", "", 200, 100},
        FaultCase{"Redirects", "/redirect/3", std::nullopt, "", "", 200, 10},
        FaultCase{"RedirectLoop", "/loop", HttpErrorKind::Web, "response", "Maximum (10) redirects followed", 302, 0},
        FaultCase{"NotFound", "/status/404", std::nullopt, "", "", 404, 10},
        FaultCase{"ServerError", "/status/500", std::nullopt, "", "", 500, 10},
        FaultCase{"EndlessHeaders", "/endless-headers", HttpErrorKind::Protocol, "response", "Response has more than 256 header lines", 0, 0},
        FaultCase{"HugeHeaderLine", "/huge-header", HttpErrorKind::Protocol, "response", "Response header line too long", 0, 0},
        FaultCase{"Garbage", "/garbage", HttpErrorKind::Protocol, "response", "HTTP/0.9", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same setup without a parameter, for cases that need their own routes, requests or options.
// gtest builds a new fixture for each test, so the exact request and connection counts below start
// from zero.
class HttpFaultMiscTest : public ::testing::Test {
 protected:
  io::IoPool pool{2};
  HttpTestServer server;
  io::HttpClient client{pool};
};

TEST_F(HttpFaultMiscTest, RedirectLoopErrorCarriesTheLastRedirect) {
  Exchange ex = Get(client, server.Url("/loop"));
  ASSERT_TRUE(ex.error);
  ASSERT_TRUE(ex.error->CarriesResponse());
  EXPECT_EQ(ex.error->response->Header("Location"), "/loop");
  // The first request plus the ten redirects followed make 11; the 302 that answers the eleventh
  // is the one over the limit.
  EXPECT_EQ(server.RequestCount(), 11u);
}

TEST_F(HttpFaultMiscTest, FollowedRedirectReportsWhereItEnded) {
  Exchange ex = Get(client, server.Url("/redirect/2"));
  ASSERT_FALSE(ex.error);
  // The path counts down: /redirect/2 leads to /redirect/1 and that to /redirect/0, which answers
  // with the body. That is two hops.
  EXPECT_EQ(ex.response->redirects, 2);
  EXPECT_EQ(ex.response->effectiveUrl, server.Url("/redirect/0"));
  EXPECT_EQ(ex.body, "redirected");
}

TEST_F(HttpFaultMiscTest, RedirectsOfAStreamedBody) {
  // 303 turns the POST into a GET to the new place; 307 would need the streamed body again, which
  // cannot be replayed: a clear error instead of a hang or a silently empty body.
  server.Route("/see-other", TestReply::Redirect("/echo", 303));
  server.Route("/temporary", TestReply::Redirect("/echo", 307));
  ExchangeSpec spec;
  spec.method = "POST";
  spec.bodyBlocks = {"abc"};
  spec.url = server.Url("/see-other");
  Exchange seeOther = RunExchange(client, spec);
  ASSERT_FALSE(seeOther.error) << seeOther.error->message;
  // The echo route reports the method it received, which shows what the client really sent after
  // the 303.
  EXPECT_EQ(seeOther.response->Header("X-Method"), "GET");
  spec.url = server.Url("/temporary");
  Exchange temporary = RunExchange(client, spec);
  ASSERT_TRUE(temporary.error);
  EXPECT_EQ(temporary.error->kind, HttpErrorKind::Transport) << temporary.error->message;
  EXPECT_NE(temporary.error->message.find("rewind"), std::string::npos) << temporary.error->message;
}

TEST_F(HttpFaultMiscTest, RedirectNotFollowedWhenTurnedOff) {
  auto request = client.CreateRequest("GET", server.Url("/redirect/2"));
  request->SetFollowRedirects(false);
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  auto response = request->EndGetResponse(op);
  // With following turned off, the 302 is an ordinary response and not an error, and its Location
  // is left for the caller to read.
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->Header("Location"), "/redirect/1");
}

TEST_F(HttpFaultMiscTest, ConnectionRefusedIsAConnectError) {
  uint16_t port;
  {
    // The server lives only long enough to obtain a port number. Once this scope ends nothing
    // listens there, so the connect is refused at once.
    HttpTestServer gone;
    port = gone.Port();
  }
  Exchange ex = Get(client, "http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(ex.error->kind, HttpErrorKind::Connect);
  EXPECT_EQ(ex.failedAt, "response");
  EXPECT_NE(ex.error->message.find("Failed to connect to 127.0.0.1 port " + std::to_string(port)), std::string::npos)
      << ex.error->message;
  // 7 is libcurl's CURLE_COULDNT_CONNECT.
  EXPECT_EQ(ex.error->curlCode, 7);
}

TEST_F(HttpFaultMiscTest, ConnectionRefusedFailsTheRequestStream) {
  uint16_t port;
  {
    HttpTestServer gone;
    port = gone.Port();
  }
  ExchangeSpec spec;
  spec.method = "POST";
  spec.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  spec.bodyBlocks = {"abc"};
  Exchange ex = RunExchange(client, spec);
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(ex.error->kind, HttpErrorKind::Connect);
  // An exchange with a body needs its request stream before the response, so the failed connect
  // surfaces there and not at "response" as for the GET above.
  EXPECT_EQ(ex.failedAt, "stream");
}

TEST_F(HttpFaultMiscTest, StalledHeadersContinueWhenReleased) {
  auto request = client.CreateRequest("GET", server.Url("/stall-headers"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(server.WaitForRequests(1));
  // This wait has to run out: it shows that the response is really held back and that the later
  // success comes from the release. The same operation can be waited on again afterwards.
  EXPECT_FALSE(waiter.Wait(op, std::chrono::milliseconds(50)));
  server.ReleaseStalls();
  ASSERT_TRUE(waiter.Wait(op));
  EXPECT_EQ(request->EndGetResponse(op)->status, 200);
}

TEST_F(HttpFaultMiscTest, ServerClosingIdleConnectionsIsHarmless) {
  // The client can hold the whole response before the server's connection is back to waiting
  // for the next request, so close again until the connection was idle when asked.
  auto closeIdle = [&] {
    server.CloseIdleConnections();
    return server.ConnectionsOpen() == 0;
  };
  ASSERT_FALSE(Get(client, server.Url("/bytes/10")).error);
  ASSERT_TRUE(server.WaitFor(closeIdle));
  Exchange ex = Get(client, server.Url("/bytes/10"));
  ASSERT_FALSE(ex.error) << ex.error->message;
  // One connection for each GET: the second could not reuse the closed one and opened its own
  // without an error reaching the caller.
  EXPECT_EQ(server.ConnectionsAccepted(), 2);

  // A streamed body cannot be replayed, so the dead connection must be noticed before sending.
  ASSERT_TRUE(server.WaitFor(closeIdle));
  ExchangeSpec post;
  post.method = "POST";
  post.url = server.Url("/echo");
  post.bodyBlocks = {"body after the server hung up"};
  Exchange echoed = RunExchange(client, post);
  ASSERT_FALSE(echoed.error) << echoed.error->message;
  EXPECT_EQ(echoed.body, "body after the server hung up");
}

TEST_F(HttpFaultMiscTest, HeaderBytesCap) {
  TestReply reply = TestReply::Ok("x");
  // The values alone come to 100000 bytes, over the 65536 limit, while 100 lines stay below the
  // default cap of 256, so the byte limit is the one that trips.
  for (int i = 0; i < 100; ++i) reply.Header("X-H" + std::to_string(i), std::string(1000, 'v'));
  server.Route("/big", reply);
  Exchange ex = Get(client, server.Url("/big"));
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(ex.error->kind, HttpErrorKind::Protocol);
  EXPECT_EQ(ex.error->message, "Response headers exceed 65536 bytes");
}

TEST_F(HttpFaultMiscTest, HeaderCountCap) {
  io::HttpClientOptions options;
  options.maxHeaderCount = 10;
  io::HttpClient capped(pool, options);
  TestReply reply = TestReply::Ok("x");
  for (int i = 0; i < 20; ++i) reply.Header("X-H" + std::to_string(i), "v");
  server.Route("/many", reply);
  Exchange ex = Get(capped, server.Url("/many"));
  ASSERT_TRUE(ex.error);
  EXPECT_EQ(ex.error->kind, HttpErrorKind::Protocol);
  EXPECT_EQ(ex.error->message, "Response has more than 10 header lines");
  // The same 20 headers pass through the fixture's client with its default options, so the failure
  // above comes from the lowered cap and not from the reply.
  Exchange fine = Get(client, server.Url("/many"));
  EXPECT_FALSE(fine.error);
}

}  // namespace
}  // namespace gorse::test
