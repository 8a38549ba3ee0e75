// Edge cases of one HTTP exchange through the client: progress of a compressed body, repeated
// response headers, an error status with its headers, id 0 without a waiter, the reset mode's
// delivery of an answer that came back with an error status, and upload progress block by block.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <future>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClientHarness.h"
#include "netlib/HttpAsyncResult.h"
#include "tests/support/http/HttpTestServer.h"

using namespace NetLib;
using namespace netlib_test;
using gorse::test::HttpTestServer;
using gorse::test::TestReply;

namespace {

std::string Deflate(const std::string& plain) {
  uLongf size = compressBound(plain.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
  packed.resize(size);
  return packed;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

HttpResponseCtx* RoundTrip(HttpRequestCtx& req) {
  auto waiter = req.WaitResponse();
  if (!waiter || !waiter->Wait(std::chrono::seconds(30))) return nullptr;
  return waiter->TakeResponse();
}

}  // namespace

// Content-Length counts the encoded bytes; the progress must not divide the decoded ones by it.
TEST(HttpEdgeTest, DownloadProgressOfACompressedBodyStaysWithinOne) {
  HttpTestServer server;
  std::string plain;
  for (int i = 0; i < 40000; ++i) plain += "repeat ";  // 280 000 bytes, deflated to about 1 KB
  const std::string packed = Deflate(plain);
  ASSERT_LT(packed.size() * 50, plain.size());
  server.Route("/packed", TestReply::Ok(packed).Header("Content-Encoding", "deflate"));
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/packed"));
  float highest = 0;
  int64_t bytes = 0;
  req->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
    highest = std::max(highest, req->DownloadProgress.load());
    if (b) bytes += b->Bytes;
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  EXPECT_EQ(bytes, static_cast<int64_t>(plain.size()));
  EXPECT_LE(highest, 1.0f);
  EXPECT_GE(highest, 0.0f);
  EXPECT_EQ(req->DownloadProgress.load(), 1.0f);
  resp->Release();
}

TEST(HttpEdgeTest, RepeatedResponseHeadersKeepEveryValue) {
  HttpTestServer server;
  server.Route("/cookies", TestReply::Ok("ok").Header("Set-Cookie", "a=1; Path=/").Header("Set-Cookie", "b=2; Expires=Wed, 21 Oct 2037 07:28:00 GMT"));
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/cookies"));
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  auto all = resp->Headers.GetAll("set-cookie");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], "a=1; Path=/");
  EXPECT_EQ(all[1], "b=2; Expires=Wed, 21 Oct 2037 07:28:00 GMT");
  EXPECT_EQ(resp->GetHeader("Set-Cookie"), "a=1; Path=/");  // the first, for a single-value read
  resp->Release();
}

TEST(HttpEdgeTest, NotFoundCarriesStatusHeadersAndBody) {
  HttpTestServer server;
  ClientHarness h;
  TestReply notFound = TestReply::Ok("no such thing").Header("X-Reason", "gone");
  notFound.status = 404;
  server.Route("/missing", notFound);
  auto req = MakeRequest(1, server.Url("/missing"));
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Not2xx);
  EXPECT_EQ(resp->Status, 404);
  EXPECT_EQ(resp->Desc, "Not Found");
  EXPECT_EQ(resp->GetHeader("X-Reason"), "gone");
  EXPECT_EQ(resp->BodyText(), "no such thing");
  EXPECT_EQ(resp->ContentLength, 13);
  EXPECT_TRUE(resp->ErrorMsg.empty());
  resp->Release();
}

// Id 0 without a waiter: the answer reaches no one and its record goes back to the pool.
TEST(HttpEdgeTest, IdZeroWithoutAWaiterIsNotDelivered) {
  HttpTestServer server;
  ClientHarness h;
  auto quiet = MakeRequest(0, server.Url("/bytes/10"));
  auto marker = MakeRequest(7, server.Url("/bytes/10"));
  ASSERT_TRUE(quiet->Send());
  ASSERT_TRUE(server.WaitForRequests(1));
  ASSERT_TRUE(WaitUntil([&] { return !quiet->InFlight(); }));
  ASSERT_TRUE(marker->Send());
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].req, marker.get());
  EXPECT_TRUE(h.Drain().empty());
  EXPECT_TRUE(WaitUntil([&] {
    auto s = h.client->GetStats();
    return s.httpResponsesIdle == s.httpResponsesMade && s.httpRequestsIdle == s.httpRequestsMade;
  }));
}

namespace {
struct GateMessage final : Brindle::List::SlistLinker {
  std::atomic<bool> entered{false};
  std::shared_future<void> open;
};

// A message that holds the network thread until the test opens it.
void RegisterGate(ClientHarness& h) {
  h.client->RegisterHandlers<GateMessage>({
      .run = NetworkClient::On<GateMessage>([](NetworkThreadKey, GateMessage* g) {
        g->entered = true;
        g->open.wait_for(std::chrono::seconds(20));
      }),
      .reset = NetworkClient::Ignore(),
      .flush = NetworkClient::Ignore(),
      .clear = NetworkClient::Ignore(),
  });
}

// One connection accepted by the test itself, so the test decides when the answer is on the wire
// and how much of a request body it has taken. recvBuffer > 0 makes the server's receive buffer
// that small, so the client can run ahead of what the test has read by little more than its own
// send buffer.
class RawServer {
 public:
  explicit RawServer(int recvBuffer = 0) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (recvBuffer > 0) setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof recvBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listen, 4);
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    timeval tv{10, 0};
    setsockopt(m_listen, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawServer() {
    if (m_conn >= 0) close(m_conn);
    close(m_listen);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  // Accepts one connection and reads one request's header block.
  bool ReadRequest() {
    m_conn = accept(m_listen, nullptr, nullptr);
    if (m_conn < 0) return false;
    timeval tv{10, 0};
    setsockopt(m_conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[1024];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(m_conn, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    m_bodyAhead = got.size() - (got.find("\r\n\r\n") + 4);
    return true;
  }
  // Takes exactly n more body bytes (counting what came with the header block).
  bool ReadBody(size_t n) {
    const size_t ahead = std::min(n, m_bodyAhead);
    m_bodyAhead -= ahead;
    n -= ahead;
    std::vector<char> buf(64 * 1024);
    while (n > 0) {
      ssize_t got = recv(m_conn, buf.data(), std::min(n, buf.size()), 0);
      if (got <= 0) return false;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  bool Answer(const std::string& response) {
    return send(m_conn, response.data(), response.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(response.size());
  }

 private:
  int m_listen = -1, m_conn = -1;
  uint16_t m_port = 0;
  size_t m_bodyAhead = 0;
};
}  // namespace

// An exchange that ended with an error status before a network reset reached it is delivered,
// not restarted (only failures go round again after the reset).
TEST(HttpEdgeTest, ResetModeDeliversAnErrorStatusThatCameBackBeforeTheReset) {
  RawServer raw;
  ClientHarness h({}, /*start=*/false);
  RegisterGate(h);
  ASSERT_TRUE(h.client->Startup());
  auto req = MakeRequest(1, raw.Url("/x"));
  ASSERT_TRUE(req->Send());
  ASSERT_TRUE(raw.ReadRequest());
  // Hold the network thread, put the answer on the wire and the network change in the queue: when
  // the thread goes on, the exchange ends and the reset comes first, so the request is handled in
  // reset mode.
  std::promise<void> open;
  GateMessage gate;
  gate.open = open.get_future().share();
  ASSERT_TRUE(h.client->Notify(&gate));
  ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
  ASSERT_TRUE(raw.Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nX-Kind: missing\r\n\r\nnope"));
  h.client->OnNetworkChanged();
  open.set_value();
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Not2xx) << got[0].error;
  EXPECT_EQ(got[0].status, 404);
  EXPECT_EQ(got[0].body, "nope");
  EXPECT_TRUE(WaitUntil([&] { return h.client->GetStats().resets == 1; }));
}

// A body of three blocks: the progress is 1/3 once the server has taken the first block, 2/3 once
// it has taken the second, 1 at the answer. Blocks larger than everything the sockets and curl can
// hold between the two sides, so the client cannot finish a block the test has not read.
TEST(HttpEdgeTest, UploadProgressIsAThirdPerBlockOfAThreeBlockBody) {
  constexpr size_t kBlock = 8 << 20;
  RawServer raw(16 * 1024);
  ClientHarness h;
  auto req = MakeRequest(1, raw.Url("/upload"), "POST");
  for (int i = 0; i < 3; ++i) req->AppendBody(BufferBlock::CopyOf(std::string(kBlock, static_cast<char>('a' + i))));
  ASSERT_TRUE(req->Send());
  ASSERT_TRUE(raw.ReadRequest());
  const auto progress = [&] { return req->UploadProgress.load(); };
  EXPECT_EQ(progress(), 0.0f) << "nothing of the first block can have been taken yet";
  for (int block = 1; block <= 2; ++block) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(raw.ReadBody(kBlock));
    const float expected = static_cast<float>(block / 3.0);
    ASSERT_TRUE(WaitUntil([&] { return progress() >= expected; })) << progress();
    EXPECT_EQ(progress(), expected);
  }
  ASSERT_TRUE(raw.ReadBody(kBlock));
  ASSERT_TRUE(raw.Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  auto got = h.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
  EXPECT_EQ(progress(), 1.0f);
}

// An abort asked for one sending of a record must not reach the next: the record was answered and
// sent again before the network thread came to the abort. (A game aborting a request that has
// just been answered, then reusing its record, would otherwise lose the new request.)
TEST(HttpEdgeTest, AnAbortMeantForAnEarlierSendingNeverReachesTheNextOne) {
  HttpTestServer server;
  ClientHarness h({}, /*start=*/false);
  RegisterGate(h);
  ASSERT_TRUE(h.client->Startup());
  auto req = MakeRequest(1, server.Url("/bytes/10"));
  ASSERT_TRUE(req->Send());
  auto first = h.Collect(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rcode, ResultCode::Succeeded);
  // Hold the network thread; the late abort (for sending 1) and sending 2 queue up behind it.
  std::promise<void> open;
  GateMessage gate;
  gate.open = open.get_future().share();
  ASSERT_TRUE(h.client->Notify(&gate));
  ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
  const auto meant = req->Flight();
  ASSERT_TRUE(req->Abort());
  ASSERT_TRUE(req->Send());
  EXPECT_EQ(req->Flight(), meant + 1);
  open.set_value();
  auto second = h.Collect(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rcode, ResultCode::Succeeded) << second[0].error;
  EXPECT_EQ(second[0].body, HttpTestServer::PatternBytes(10));
  // An abort for the sending under way still works.
  auto stalled = MakeRequest(2, server.Url("/stall-headers"));
  ASSERT_TRUE(stalled->Send());
  ASSERT_TRUE(server.WaitFor([&] { return server.Requests().size() == 3; }));
  ASSERT_TRUE(stalled->Abort());
  auto aborted = h.Collect(1);
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0].rcode, ResultCode::Abort);
}
