// Plain exchanges against the local test server: methods, bodies, streaming, abort, reuse of the
// operation handles, connect-to mapping and misuse.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <curl/curl.h>
#include <zlib.h>

#include "platform/io/HttpClient.h"
#include "tests/io/HttpTestUtil.h"
#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {
namespace {

// Members are destroyed in reverse order, so the client goes first, while the pool and the server
// it uses still exist. It is held by pointer so that a test can replace it or shut it down early.
class HttpClientTest : public ::testing::Test {
 protected:
  io::IoPool pool{2};
  HttpTestServer server;
  std::unique_ptr<io::HttpClient> client = std::make_unique<io::HttpClient>(pool);
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBody) {
  server.Route("/hello", TestReply::Ok("hello world").Header("X-Test", "yes"));
  Exchange ex = Get(*client, server.Url("/hello"));
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(ex.Status(), 200);
  EXPECT_EQ(ex.response->reason, "OK");
  EXPECT_EQ(ex.response->httpVersion, "HTTP/1.1");
  // The lookup ignores case: the server sent X-Test.
  EXPECT_EQ(ex.response->Header("x-test"), "yes");
  EXPECT_EQ(ex.response->contentLength, 11);
  EXPECT_EQ(ex.body, "hello world");
}

TEST_F(HttpClientTest, RequestCarriesProcessWideDefaults) {
  Exchange ex = Get(*client, server.Url("/bytes/10"));
  ASSERT_FALSE(ex.error);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "deflate");
  // libcurl can add "Expect: 100-continue" by itself and then wait for the server's go-ahead; the
  // upload test below makes the same check where a body is sent.
  EXPECT_TRUE(requests[0].Header("Expect").empty());
  EXPECT_TRUE(requests[0].Header("Content-Length").empty());
}

TEST_F(HttpClientTest, DeflateBodiesAreDecodedAndDecodingCanBeTurnedOff) {
  std::string plain = HttpTestServer::PatternBytes(50000);
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  // HTTP's "deflate" coding is the zlib format, which compress2 writes. It also stores the real
  // length in `size`, which compressBound had only set to an upper limit, hence the resize.
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 6), Z_OK);
  packed.resize(size);
  server.Route("/deflate", TestReply::Ok(packed).Header("Content-Encoding", "deflate"));
  Exchange ex = Get(*client, server.Url("/deflate"));
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_TRUE(ex.body == plain);
  EXPECT_EQ(ex.response->contentLength, static_cast<int64_t>(packed.size()));  // the header, as sent

  io::HttpClientOptions raw;
  // An empty value sends no Accept-Encoding and also turns decoding off, so the body arrives
  // packed although the response still names the coding.
  raw.acceptEncoding.clear();
  io::HttpClient undecoded(pool, raw);
  Exchange same = Get(undecoded, server.Url("/deflate"));
  ASSERT_FALSE(same.error) << same.error->message;
  EXPECT_TRUE(same.body == packed);
  EXPECT_TRUE(server.Requests().back().Header("Accept-Encoding").empty());
}

TEST_F(HttpClientTest, DownloadInReadBlocks) {
  ExchangeSpec spec;
  spec.url = server.Url("/bytes/250000");
  Exchange ex = RunExchange(*client, spec);
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(250000));
}

TEST_F(HttpClientTest, PostWritesBlocksWithContentLength) {
  ExchangeSpec spec;
  spec.method = "POST";
  spec.url = server.Url("/echo");
  spec.headers = {{"Content-Type", "application/octet-stream"}};
  spec.bodyBlocks = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c')};
  Exchange ex = RunExchange(*client, spec);
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(ex.body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
  auto request = server.Requests().at(0);
  EXPECT_EQ(request.method, "POST");
  // The spec sets no contentLength, yet the sum of the three blocks, 3 x 1000, is announced.
  EXPECT_EQ(request.Header("Content-Length"), "3000");
  EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(request.Header("Expect").empty());
  EXPECT_FALSE(request.chunked);
}

TEST_F(HttpClientTest, BodyOfUnknownLengthGoesChunked) {
  ExchangeSpec spec;
  spec.method = "PUT";
  spec.url = server.Url("/echo");
  spec.contentLength = -1;
  // The second argument is the offset into the pattern, so the 20 blocks join into one run of
  // 20480 bytes that a single PatternBytes call can check.
  for (int i = 0; i < 20; ++i) spec.bodyBlocks.push_back(HttpTestServer::PatternBytes(1024, i * 1024));
  Exchange ex = RunExchange(*client, spec);
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(20 * 1024));
  EXPECT_EQ(ex.response->Header("X-Method"), "PUT");
  EXPECT_EQ(ex.response->Header("X-Chunked"), "1");
}

TEST_F(HttpClientTest, LargeUploadInSmallBlocks) {
  // The same 3 MiB, 3072 blocks of 1024 bytes, is sent once chunked (-1) and once with its length
  // announced.
  for (int64_t length : {int64_t{-1}, int64_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(length);
    ExchangeSpec spec;
    spec.method = "POST";
    spec.url = server.Url("/echo");
    spec.contentLength = length;
    for (int i = 0; i < 3 * 1024; ++i) spec.bodyBlocks.push_back(HttpTestServer::PatternBytes(1024, i * 1024));
    Exchange ex = RunExchange(*client, spec);
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_TRUE(ex.body == HttpTestServer::PatternBytes(3 * 1024 * 1024));
    // The exchange has ended and nothing else is running, so the last recorded request is the one
    // just made.
    EXPECT_EQ(server.Requests().back().chunked, length < 0);
  }
}

TEST_F(HttpClientTest, MethodsWithoutBody) {
  struct Case {
    const char* method;
    const char* contentLength;  // what the server should see
  };
  // Only POST announces an empty body with "Content-Length: 0"; the other three must send no such
  // header.
  for (Case c : {Case{"GET", ""}, Case{"DELETE", ""}, Case{"POST", "0"}, Case{"OPTIONS", ""}}) {
    SCOPED_TRACE(c.method);
    ExchangeSpec spec;
    spec.method = c.method;
    spec.url = server.Url("/echo");
    Exchange ex = RunExchange(*client, spec);
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.response->Header("X-Method"), c.method);
    EXPECT_EQ(server.Requests().back().Header("Content-Length"), c.contentLength);
  }
}

TEST_F(HttpClientTest, HeadHasNoBody) {
  ExchangeSpec spec;
  spec.method = "HEAD";
  spec.url = server.Url("/bytes/500");
  Exchange ex = RunExchange(*client, spec);
  ASSERT_FALSE(ex.error) << ex.error->message;
  // The header announces 500 bytes that do not follow. The client has to end the exchange there
  // instead of waiting for them.
  EXPECT_EQ(ex.response->contentLength, 500);
  EXPECT_TRUE(ex.body.empty());
}

// By default a 4xx or 5xx status is an ordinary result: no error is set and the body can be read.
// The next test switches this off.
TEST_F(HttpClientTest, ErrorStatusesAreResponsesWithBodies) {
  for (int status : {404, 500, 503}) {
    Exchange ex = Get(*client, server.Url("/status/" + std::to_string(status)));
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.Status(), status);
    EXPECT_EQ(ex.body, "status " + std::to_string(status));
  }
}

TEST_F(HttpClientTest, ThrowOnHttpErrorGivesWebErrorCarryingTheResponse) {
  auto request = client->CreateRequest("GET", server.Url("/status/404"));
  request->SetThrowOnHttpError(true);
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  // The status error surfaces in EndGetResponse, not in Begin or the callback, so the wait above
  // succeeds even though the request failed.
  try {
    request->EndGetResponse(op);
    FAIL() << "expected a web error";
  } catch (const io::HttpException& e) {
    EXPECT_EQ(e.Kind(), io::HttpErrorKind::Web);
    ASSERT_TRUE(e.Error().CarriesResponse());
    EXPECT_EQ(e.Error().response->status, 404);
    EXPECT_NE(e.Error().message.find("(404) Not Found"), std::string::npos) << e.Error().message;
  }
}

TEST_F(HttpClientTest, RequestHeadersRangeAndKeepAliveOff) {
  auto request = client->CreateRequest("GET", server.Url("/bytes/10"));
  request->SetHeader("User-Agent", "gorse-test");
  request->SetHeader("X-Custom", "one");
  request->SetHeader("x-custom", "two");  // replaces, names compare without case
  request->SetHeader("Accept", "");       // removes curl's own
  // Both ends are inclusive, so this asks for 100 bytes.
  request->SetRange(100, 199);
  request->SetKeepAlive(false);
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  request->EndGetResponse(op);
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.Header("User-Agent"), "gorse-test");
  EXPECT_EQ(seen.Header("X-Custom"), "two");
  EXPECT_TRUE(seen.Header("Accept").empty());
  EXPECT_EQ(seen.Header("Range"), "bytes=100-199");
  EXPECT_EQ(seen.Header("Connection"), "close");
}

TEST_F(HttpClientTest, OpenRange) {
  // A last position below the first leaves the range open at the end: -1 does so, and so does 100
  // after a first of 200.
  for (auto [first, last, expected] : {std::tuple{100, -1, "bytes=100-"}, std::tuple{200, 100, "bytes=200-"}}) {
    auto request = client->CreateRequest("GET", server.Url("/bytes/10"));
    request->SetRange(first, last);
    OpWaiter waiter;
    auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
    ASSERT_TRUE(waiter.Wait(op));
    request->EndGetResponse(op);
    EXPECT_EQ(server.Requests().back().Header("Range"), expected);
  }
}

TEST_F(HttpClientTest, ConnectToKeepsTheHostName) {
  ExchangeSpec spec;
  spec.url = "http://api.gorse.test:" + std::to_string(server.Port()) + "/bytes/5";
  // Changes only where the socket connects. The host name, which need not resolve, and the port
  // stay those of the URL, as the Host header shows.
  spec.connectTo = "127.0.0.1";
  Exchange ex = RunExchange(*client, spec);
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(5));
  EXPECT_EQ(server.Requests().at(0).Header("Host"), "api.gorse.test:" + std::to_string(server.Port()));
}

TEST_F(HttpClientTest, PooledCurlHandlesCarryNothingOfTheLastRequest) {
  // Finished requests hand their curl handle back to the client for the next one: whatever the
  // earlier requests set must not leak into a plain GET that follows them.
  const std::string port = std::to_string(server.Port());
  // Four requests that each set something different on a handle: no response body; extra, replaced
  // and removed headers with keep-alive off; an upload with another method; a connect-to mapping.
  std::vector<ExchangeSpec> earlier(4);
  earlier[0].method = "HEAD";
  earlier[0].url = server.Url("/bytes/500");
  earlier[1].url = server.Url("/bytes/500");
  earlier[1].headers = {{"X-Custom", "one"}, {"Range", "bytes=10-19"}, {"Accept", ""}};
  earlier[1].keepAlive = false;
  earlier[2].method = "PUT";
  earlier[2].url = server.Url("/echo");
  earlier[2].bodyBlocks = {"abc", "def"};
  earlier[3].url = "http://api.gorse.test:" + port + "/bytes/5";
  earlier[3].connectTo = "127.0.0.1";
  for (const ExchangeSpec& spec : earlier) {
    Exchange ex = RunExchange(*client, spec);
    ASSERT_FALSE(ex.error) << spec.method << " " << spec.url << ": " << ex.error->message;
  }
  // Several plain GETs in a row, each checked in full, so that a setting which outlives the first
  // reuse shows as well.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Exchange ex = Get(*client, server.Url("/bytes/500"));
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.Status(), 200);
    // A handle still set up for HEAD would give an empty body here.
    EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(500));
    const auto seen = server.Requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.Header("Host"), "127.0.0.1:" + port);
    EXPECT_TRUE(seen.Header("Range").empty());
    EXPECT_TRUE(seen.Header("X-Custom").empty());
    EXPECT_TRUE(seen.Header("Content-Length").empty());
    EXPECT_TRUE(seen.Header("Transfer-Encoding").empty());
    EXPECT_NE(seen.Header("Connection"), "close");
    // An earlier request removed this header; curl's own default must be back.
    EXPECT_FALSE(seen.Header("Accept").empty());
  }
}

TEST_F(HttpClientTest, PooledHandlesOfTheSameProfileCarryOnlyTheirFixedOptions) {
  // A handle whose last request had the same shape (method kind, redirects, keep-alive) keeps its
  // options for the next one instead of being reset: what each request sets for itself (range,
  // headers, connect-to, the custom method of a body) must still be that request's own.
  const std::string port = std::to_string(server.Port());
  struct Case {
    ExchangeSpec spec;
    std::string method, range, custom, host;
    std::string body;
  };
  auto spec = [&](std::string method, std::string path) {
    ExchangeSpec s;
    s.method = std::move(method);
    s.url = server.Url(path);
    return s;
  };
  std::vector<Case> cases;
  // The order matters: this plain GET comes back after the range and connect-to cases and again
  // after the uploads, so that anything left behind would land in a request that expects none of
  // it.
  cases.push_back({spec("GET", "/bytes/500"), "GET", "", "", "127.0.0.1:" + port, HttpTestServer::PatternBytes(500)});
  {
    // The test server answers a range with the whole body; the header on the wire is what counts.
    Case c{spec("GET", "/bytes/500"), "GET", "bytes=10-19", "one", "127.0.0.1:" + port, HttpTestServer::PatternBytes(500)};
    c.spec.headers = {{"X-Custom", "one"}, {"Range", "bytes=10-19"}};
    cases.push_back(c);
  }
  {
    Case c{spec("GET", "/bytes/5"), "GET", "", "", "api.gorse.test:" + port, HttpTestServer::PatternBytes(5)};
    c.spec.url = "http://api.gorse.test:" + port + "/bytes/5";
    c.spec.connectTo = "127.0.0.1";
    cases.push_back(c);
  }
  cases.push_back({spec("GET", "/bytes/500"), "GET", "", "", "127.0.0.1:" + port, HttpTestServer::PatternBytes(500)});
  // These share the shape "request with a body" but differ in method. POST returns after PUT, so a
  // method name kept from the previous request would be seen.
  for (std::string method : {"POST", "PUT", "POST", "PATCH"}) {
    Case c{spec(method, "/echo"), method, "", "", "127.0.0.1:" + port, "abcdef"};
    c.spec.bodyBlocks = {"abc", "def"};
    cases.push_back(c);
  }
  cases.push_back({spec("GET", "/bytes/500"), "GET", "", "", "127.0.0.1:" + port, HttpTestServer::PatternBytes(500)});
  // In the second round even the first case runs after all the others.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(i) + " " + c.method);
      Exchange ex = RunExchange(*client, c.spec);
      ASSERT_FALSE(ex.error) << ex.error->message;
      EXPECT_EQ(ex.body, c.body);
      const auto seen = server.Requests().back();
      EXPECT_EQ(seen.method, c.method);
      EXPECT_EQ(seen.Header("Range"), c.range);
      EXPECT_EQ(seen.Header("X-Custom"), c.custom);
      EXPECT_EQ(seen.Header("Host"), c.host);
      // Compares two truth values: a GET must have no Content-Length, and a request with a body
      // must have one.
      EXPECT_EQ(seen.Header("Content-Length").empty(), c.method == "GET");
    }
  }
}

TEST_F(HttpClientTest, ReadCompletesSynchronouslyWhenBytesAreBuffered) {
  auto request = client->CreateRequest("GET", server.Url("/bytes/5000"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  request->EndGetResponse(op);
  std::vector<uint8_t> block(100);
  std::string body;
  int synchronous = 0;
  for (;;) {
    op = request->BeginRead(block, waiter.Callback(), nullptr);
    ASSERT_TRUE(waiter.Wait(op));
    // Adds 1 for a read that found its bytes already buffered and so completed inside BeginRead.
    synchronous += op->CompletedSynchronously();
    std::size_t n = request->EndRead(op);
    if (n == 0) break;
    body.append(reinterpret_cast<const char*>(block.data()), n);
  }
  EXPECT_EQ(body, HttpTestServer::PatternBytes(5000));
  // A low bound on purpose: how much is buffered at a given read depends on timing.
  EXPECT_GT(synchronous, 10);
  // One call for the response, 50 for reads of 100 bytes and one for the final read of 0 bytes.
  // Synchronous completions call back too.
  EXPECT_EQ(waiter.Calls(), 1 + 51);  // every operation called back exactly once
}

// Consecutive operations of a request use different handles, so a caller can tell the new
// operation from the previous one by pointer; the compare-and-swap hand-over in the chain tests
// depends on it. The state pointer comes back unchanged.
TEST_F(HttpClientTest, HandlesAlternateAndCarryTheirState) {
  auto request = client->CreateRequest("GET", server.Url("/bytes/10"));
  OpWaiter waiter;
  int first = 1, second = 2;
  auto* a = request->BeginGetResponse(waiter.Callback(), &first);
  ASSERT_TRUE(waiter.Wait(a));
  EXPECT_EQ(a->AsyncState(), &first);
  request->EndGetResponse(a);
  std::vector<uint8_t> block(1200);
  auto* b = request->BeginRead(block, waiter.Callback(), &second);
  ASSERT_TRUE(waiter.Wait(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(b->AsyncState(), &second);
  EXPECT_EQ(request->EndRead(b), 10u);
}

TEST_F(HttpClientTest, AbortFailsTheOperationInFlightPromptly) {
  auto request = client->CreateRequest("GET", server.Url("/stall-body/100000"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  request->EndGetResponse(op);
  std::vector<uint8_t> block(1200);
  std::size_t got = 0;
  for (;;) {  // read what comes before the stall
    op = request->BeginRead(block, waiter.Callback(), nullptr);
    // A timeout here means the stall is reached. The loop leaves with `op` still in flight, and
    // that read is the one the abort must fail.
    if (!waiter.Wait(op, std::chrono::milliseconds(300))) break;
    got += request->EndRead(op);
  }
  // The server stalls halfway through the 100000 bytes.
  EXPECT_EQ(got, 50000u);
  auto before = std::chrono::steady_clock::now();
  request->Abort();
  // Waits longer than the 500 ms allowed below, so a slow abort is reported by its measured time
  // and not as a missing completion.
  ASSERT_TRUE(waiter.Wait(op, std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  try {
    request->EndRead(op);
    FAIL();
  } catch (const io::HttpException& e) {
    EXPECT_EQ(e.Kind(), io::HttpErrorKind::Aborted);
    EXPECT_EQ(e.Error().message, "The request was aborted");
  }
  EXPECT_TRUE(request->Aborted());
  // Every later operation fails at once, inside its Begin.
  op = request->BeginRead(block, waiter.Callback(), nullptr);
  // No wait is needed: the operation has already completed by the time BeginRead returns, and
  // EndRead throws the stored error.
  EXPECT_TRUE(op->CompletedSynchronously());
  EXPECT_THROW(request->EndRead(op), io::HttpException);
  // Aborting in mid-body also closes the connection, since the unread rest makes it useless for
  // another request.
  EXPECT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
}

TEST_F(HttpClientTest, AbortBeforeStartAndTwice) {
  auto request = client->CreateRequest("GET", server.Url("/bytes/10"));
  request->Abort();
  // A second abort must be harmless, and a request aborted before its start must not reach the
  // server, as the count of 0 shows.
  request->Abort();
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  EXPECT_THROW(request->EndGetResponse(op), io::HttpException);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpClientTest, AbortAfterTheEndHasNoEffect) {
  auto request = client->CreateRequest("GET", server.Url("/bytes/10"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  request->EndGetResponse(op);
  std::vector<uint8_t> block(1200);
  op = request->BeginRead(block, waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  EXPECT_EQ(request->EndRead(op), 10u);
  op = request->BeginRead(block, waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  // The read of 0 bytes is what ends the exchange; the 10 bytes before it are not enough for the
  // caller to know that the body is over.
  EXPECT_EQ(request->EndRead(op), 0u);
  request->Abort();
  // The exchange had already ended, so the abort is not recorded either.
  EXPECT_FALSE(request->Aborted());
}

TEST_F(HttpClientTest, ReleasingARunningRequestAbortsIt) {
  {
    auto request = client->CreateRequest("GET", server.Url("/stall-headers"));
    OpWaiter waiter;
    request->BeginGetResponse(waiter.Callback(), nullptr);
    // The request must have arrived before the scope ends. Otherwise it could be released before a
    // connection exists, and the checks below would pass without testing anything.
    ASSERT_TRUE(server.WaitForRequests(1));
  }
  EXPECT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
  EXPECT_TRUE(server.WaitFor([&] { return client->Stats().requestsActive == 0; }));
}

// Wrong use is refused by the call that makes it, as an exception, and not reported later through
// an operation. The second half shows that misuse during a running operation leaves that operation
// intact.
TEST_F(HttpClientTest, MisuseIsAUsageError) {
  EXPECT_THROW(client->CreateRequest("GET", "not a url"), io::HttpException);
  EXPECT_THROW(client->CreateRequest("GET", "ftp://127.0.0.1/x"), io::HttpException);
  EXPECT_THROW(client->CreateRequest("BAD METHOD", server.Url("/")), io::HttpException);
  // A line break in a URL, header name or header value would end its line in the request and start
  // a new header, so it is refused in all three places.
  EXPECT_THROW(client->CreateRequest("GET", server.Url("/a\r\nX-Injected: 1")), io::HttpException);
  EXPECT_THROW(client->CreateRequest("GET", server.Url("/a b")), io::HttpException);
  {
    auto fresh = client->CreateRequest("GET", server.Url("/"));
    EXPECT_THROW(fresh->SetHeader("X-A", "b\r\nX-Injected: 1"), io::HttpException);
    EXPECT_THROW(fresh->SetHeader("X-A\r\nX", "b"), io::HttpException);
    EXPECT_THROW(fresh->SetHeader("", "b"), io::HttpException);
    EXPECT_THROW(fresh->SetHeader("X A", "b"), io::HttpException);
    // The client joins name and value with a colon, so a name may contain neither a colon nor
    // white space.
    EXPECT_THROW(fresh->SetHeader("X:A", "b"), io::HttpException);
    EXPECT_THROW(fresh->SetHeader("X\tA", "b"), io::HttpException);
    EXPECT_THROW(fresh->SetHeader("X-A", "b\nX-Injected: 1"), io::HttpException);
    fresh->SetHeader("X-A", "b: c\td");  // a colon or a tab inside a value is fine
    EXPECT_THROW(fresh->SetConnectTo("1.2.3.4\r\n"), io::HttpException);
    // curl separates the fields of a connect-to entry with colons, so a bare host may not contain
    // them. An IPv6 address is accepted only inside a complete pair of brackets.
    EXPECT_THROW(fresh->SetConnectTo("evil.example:80:1.2.3.4"), io::HttpException);
    EXPECT_THROW(fresh->SetConnectTo("[::1"), io::HttpException);
    fresh->SetConnectTo("[::1]");
    fresh->SetConnectTo("mirror-2.example");
  }

  // The server holds back the headers, which keeps the first operation in flight for as long as
  // the misuse below needs.
  auto request = client->CreateRequest("GET", server.Url("/stall-headers"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  try {
    // Only one operation may be in flight per request; the second Begin throws itself and returns
    // no handle.
    request->BeginGetResponse(waiter.Callback(), nullptr);
    FAIL();
  } catch (const io::HttpException& e) {
    EXPECT_EQ(e.Kind(), io::HttpErrorKind::Usage);
  }
  // Headers are fixed once the request has started.
  EXPECT_THROW(request->SetHeader("X", "y"), io::HttpException);
  ASSERT_TRUE(server.WaitForRequests(1));
  server.ReleaseStalls();
  ASSERT_TRUE(waiter.Wait(op));
  // The first operation still completes normally after the refused calls.
  EXPECT_EQ(request->EndGetResponse(op)->status, 200);
}

TEST_F(HttpClientTest, SlowReaderPausesTheTransferAndLosesNothing) {
  io::HttpClientOptions options;
  // The body is over 100 times this cap, so it cannot fit. With curl's 16384-byte chunk, the peak
  // checked at the end may reach 32768 + 16384 = 49152 bytes.
  options.receiveBufferBytes = 32 * 1024;
  // Replaces the fixture's client before any request is made; the thread pool stays the same.
  client = std::make_unique<io::HttpClient>(pool, options);
  auto request = client->CreateRequest("GET", server.Url("/bytes/4000000"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  request->EndGetResponse(op);
  // Not reading: the transfer must stop at the cap instead of buffering the whole body.
  ASSERT_TRUE(server.WaitFor([&] { return client->Stats().bodyPauses > 0; }));
  std::string body;
  std::vector<uint8_t> block(1200);
  for (;;) {
    op = request->BeginRead(block, waiter.Callback(), nullptr);
    ASSERT_TRUE(waiter.Wait(op));
    std::size_t n = request->EndRead(op);
    if (n == 0) break;
    body.append(reinterpret_cast<const char*>(block.data()), n);
  }
  EXPECT_EQ(body.size(), 4000000u);
  // Length and content together show that pausing and resuming neither dropped nor repeated a
  // byte.
  EXPECT_TRUE(body == HttpTestServer::PatternBytes(4000000));
  // The cap plus at most one curl chunk, whatever the body size.
  EXPECT_LE(client->Stats().peakBufferedBytes, options.receiveBufferBytes + CURL_MAX_WRITE_SIZE);
}

TEST_F(HttpClientTest, ClientShutdownFailsRunningRequests) {
  auto request = client->CreateRequest("GET", server.Url("/stall-headers"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  // Makes sure that the request is really running when the client goes away.
  ASSERT_TRUE(server.WaitForRequests(1));
  // The request object outlives its client. Shutdown must complete the pending operation, so that
  // its callback runs and the caller does not wait for ever.
  client.reset();
  ASSERT_TRUE(waiter.Wait(op));
  try {
    request->EndGetResponse(op);
    FAIL();
  } catch (const io::HttpException& e) {
    EXPECT_EQ(e.Kind(), io::HttpErrorKind::Aborted);
    // The kind is the same as for an abort by the caller; only the message tells the two apart.
    EXPECT_EQ(e.Error().message, "The HTTP client is shutting down");
  }
  EXPECT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
}

}  // namespace
}  // namespace gorse::test
