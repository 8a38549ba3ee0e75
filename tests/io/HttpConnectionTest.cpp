// The connection pool: keep-alive reuse, the per-endpoint limit, closing an endpoint's pooled
// connections on demand (by URL host or by connect-to address).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace gorse::test
