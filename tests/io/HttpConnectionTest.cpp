// The connection pool: keep-alive reuse, the per-endpoint limit, closing an endpoint's pooled
// connections on demand (by URL host or by connect-to address), and leaving alone descriptors
// that curl closed behind our back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/io/HttpClient.h"
#include "tests/io/HttpTestUtil.h"
#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {
namespace {

class HttpConnectionTest : public ::testing::Test {
 protected:
  io::IoPool pool{2};
  HttpTestServer server;
  io::HttpClient client{pool};
};

TEST_F(HttpConnectionTest, KeepAliveReusesOneConnection) {
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(Get(client, server.Url("/bytes/100")).error);
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_EQ(client.Stats().connectionsOpened, 1u);
  auto requests = server.Requests();
  EXPECT_EQ(requests.back().indexOnConnection, 4);
}

TEST_F(HttpConnectionTest, KeepAliveOffOpensAConnectionPerRequest) {
  for (int i = 0; i < 3; ++i) {
    ExchangeSpec spec;
    spec.url = server.Url("/bytes/100");
    spec.keepAlive = false;
    ASSERT_FALSE(RunExchange(client, spec).error);
  }
  EXPECT_EQ(server.ConnectionsAccepted(), 3);
  EXPECT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
}

TEST_F(HttpConnectionTest, AtMostFourConnectionsPerEndpoint) {
  OpWaiter waiter;
  std::vector<std::unique_ptr<io::HttpRequest>> requests;
  std::vector<io::AsyncResult*> ops;
  for (int i = 0; i < 8; ++i) {
    requests.push_back(client.CreateRequest("GET", server.Url("/stall-headers")));
    ops.push_back(requests.back()->BeginGetResponse(waiter.Callback(), nullptr));
  }
  ASSERT_TRUE(server.WaitForRequests(4));
  EXPECT_EQ(server.ConnectionsAccepted(), 4);
  // The other four wait for a free connection and go out on the same four.
  server.ReleaseStalls();
  ASSERT_TRUE(server.WaitForRequests(8));
  server.ReleaseStalls();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    ASSERT_TRUE(waiter.Wait(ops[i]));
    EXPECT_EQ(requests[i]->EndGetResponse(ops[i])->status, 200);
  }
  EXPECT_EQ(server.ConnectionsAccepted(), 4);
}

TEST_F(HttpConnectionTest, CloseConnectionsOfAnEndpoint) {
  ASSERT_FALSE(Get(client, server.Url("/bytes/10")).error);
  ASSERT_EQ(server.ConnectionsOpen(), 1);
  client.CloseConnections("http://127.0.0.1:" + std::to_string(server.Port() + 1) + "/");  // another endpoint
  client.CloseConnections("https://127.0.0.1:" + std::to_string(server.Port()) + "/");     // another scheme
  ASSERT_FALSE(Get(client, server.Url("/bytes/10")).error);
  EXPECT_EQ(server.ConnectionsAccepted(), 1);

  client.CloseConnections(server.Url("/any/path"));
  ASSERT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
  Exchange ex = Get(client, server.Url("/bytes/10"));
  ASSERT_FALSE(ex.error) << ex.error->message;
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST_F(HttpConnectionTest, CloseConnectionsByConnectToAddress) {
  ExchangeSpec spec;
  spec.url = "http://api.gorse.test:" + std::to_string(server.Port()) + "/bytes/10";
  spec.connectTo = "127.0.0.1";
  ASSERT_FALSE(RunExchange(client, spec).error);
  client.CloseConnections(server.BaseUrl());
  ASSERT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
  ASSERT_FALSE(RunExchange(client, spec).error);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST_F(HttpConnectionTest, BusyConnectionClosesWhenItsRequestEnds) {
  auto request = client.CreateRequest("GET", server.Url("/stall-headers"));
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  ASSERT_TRUE(server.WaitForRequests(1));
  client.CloseAllConnections();
  server.ReleaseStalls();
  ASSERT_TRUE(waiter.Wait(op));
  EXPECT_EQ(request->EndGetResponse(op)->status, 200);
  std::vector<uint8_t> block(100);
  op = request->BeginRead(block, waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  EXPECT_EQ(request->EndRead(op), 4u);  // "late"
  ASSERT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
  ASSERT_FALSE(Get(client, server.Url("/bytes/1")).error);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST_F(HttpConnectionTest, StatsCountSockets) {
  ASSERT_FALSE(Get(client, server.Url("/bytes/10")).error);
  auto stats = client.Stats();
  EXPECT_EQ(stats.connectionsOpened, 1u);
  EXPECT_EQ(stats.requestsStarted, 1u);
  EXPECT_EQ(stats.requestsActive, 0u);
  client.CloseAllConnections();
  ASSERT_TRUE(server.WaitFor([&] { return server.ConnectionsOpen() == 0; }));
}

// curl closes a socket that is still connecting when its transfer is aborted, without the close
// callback. The number is then free and the next descriptor anyone opens gets it: the client must
// neither shut it down (closing connections) nor close it (at its end).
TEST(HttpSocketOwnershipTest, SocketClosedWhileConnectingIsNeverTouchedAgain) {
  // A listener with a full accept queue leaves further SYNs unanswered: a connect to it hangs.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  io::IoPool pool{2};
  auto client = std::make_unique<io::HttpClient>(pool);
  auto request = client->CreateRequest("GET", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  OpWaiter waiter;
  auto* op = request->BeginGetResponse(waiter.Callback(), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->Stats().connectionsOpened == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(client->Stats().connectionsOpened, 1u);
  request->Abort();
  ASSERT_TRUE(waiter.Wait(op));
  request.reset();
  // The transfer leaves curl (which closes the socket) on the client's own thread; only then is
  // the number free for what we open next.
  const auto removed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->Stats().requestsActive != 0 && std::chrono::steady_clock::now() < removed)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(client->Stats().requestsActive, 0u);

  // The freed number goes to the next descriptors opened: ours now.
  std::vector<std::array<int, 2>> mine(4);
  for (auto& pair : mine) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
  client->CloseAllConnections();
  client.reset();  // waits for the close above, then shuts curl down

  for (auto& pair : mine) {
    EXPECT_NE(::fcntl(pair[0], F_GETFD), -1) << "descriptor " << pair[0] << " was closed";
    EXPECT_NE(::fcntl(pair[1], F_GETFD), -1) << "descriptor " << pair[1] << " was closed";
    char byte = 'x';
    EXPECT_EQ(::send(pair[0], &byte, 1, MSG_NOSIGNAL), 1) << "descriptor " << pair[0] << " was shut down";
    EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), 1) << "descriptor " << pair[1] << " was shut down";
    ::close(pair[0]);
    ::close(pair[1]);
  }
  ::close(filler);
  ::close(listener);
}

}  // namespace
}  // namespace gorse::test
