// The asynchronous datagram socket against real local UDP peers on 127.0.0.1 (ephemeral ports).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/io/UdpSocket.h"
#include "tests/io/HttpTestUtil.h"

namespace {

using gorse::test::OpWaiter;

// A plain blocking UDP socket bound to an ephemeral port: the far end of every test.
class Peer {
 public:
  // Binds to port 0, so the kernel picks a free port; getsockname then reads back which one it
  // was.
  Peer() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Bounds each receive to five seconds, so a lost datagram fails a test instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Peer() { Close(); }
  // Resets the descriptor, so the destructor after an explicit Close does not close a number that
  // may belong to another socket by then.
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  uint16_t Port() const { return m_port; }

  // Receives one datagram (5 s limit) and remembers who sent it.
  std::string Receive() {
    char buf[4096];
    // recvfrom reads this as the room available and overwrites it with the size used, so it is set
    // before each call.
    socklen_t len = sizeof m_from;
    ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&m_from), &len);
    // A zero-length datagram gives an empty string, which stays distinct from the timeout text.
    return n < 0 ? std::string("<timeout>") : std::string(buf, static_cast<size_t>(n));
  }
  // Answers the last sender.
  void Reply(const std::string& data) {
    // The address comes from the last Receive, so a test must have received something before it
    // replies.
    ASSERT_EQ(::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&m_from), sizeof m_from),
              static_cast<ssize_t>(data.size()));
  }
  // Sends from this peer's own port to a chosen local port, whether or not that socket ever wrote
  // to it.
  void SendTo(uint16_t port, const std::string& data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(data.size()));
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  sockaddr_in m_from{};
};

// A view into the string's own storage; nothing is copied.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Shared helpers that run one operation to its end. The single waiter serves overlapping
// operations too, because Wait looks for a particular handle and leaves other finished ones in
// place.
class UdpSocketTest : public ::testing::Test {
 protected:
  void Connect(io::UdpSocket& socket, uint16_t port) {
    auto* op = socket.BeginConnect("127.0.0.1", port, waiter.Callback(), nullptr);
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(waiter.Wait(op));
    socket.EndConnect(op);
  }
  void Send(io::UdpSocket& socket, const std::string& data) {
    auto* op = socket.BeginSend(Bytes(data), waiter.Callback(), nullptr);
    ASSERT_TRUE(waiter.Wait(op));
    EXPECT_EQ(socket.EndSend(op), data.size());
  }

  io::IoPool pool{2};
  OpWaiter waiter;
};

TEST_F(UdpSocketTest, ConnectSendReceive) {
  Peer peer;
  io::UdpSocket socket(pool);
  Connect(socket, peer.Port());
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_EQ(socket.RemoteEndpoint(), "127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_NE(socket.LocalPort(), 0);

  std::vector<uint8_t> buf(1200);
  // The receive is started before anything is sent, so it is truly pending; the buffer's address
  // doubles as the state pointer checked next.
  auto* rx = socket.BeginReceive(buf, waiter.Callback(), &buf);
  EXPECT_EQ(rx->AsyncState(), &buf);
  Send(socket, "ping 7");
  EXPECT_EQ(peer.Receive(), "ping 7");
  peer.Reply("pong 7");
  ASSERT_TRUE(waiter.Wait(rx));
  EXPECT_FALSE(rx->CompletedSynchronously());
  io::UdpReceived got = socket.EndReceive(rx);
  // The six characters of the reply, far below the buffer's 1200.
  EXPECT_EQ(got.bytes, 6u);
  EXPECT_FALSE(got.truncated);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 6), "pong 7");
}

// Every size around the buffer's: what fits is whole and untruncated, what does not is flagged.
TEST_F(UdpSocketTest, DatagramSizesAndTruncation) {
  struct Case {
    size_t size;
    size_t bytes;
    bool truncated;
  };
  // The edge is at 1200: that size still counts as whole, while 1201 delivers 1200 bytes with the
  // flag set. A datagram of size 0 is a valid receive of 0 bytes, not an end of stream.
  const Case cases[] = {{0, 0, false}, {1, 1, false}, {1199, 1199, false}, {1200, 1200, false},
                        {1201, 1200, true}, {1500, 1200, true}, {9000, 1200, true}};
  Peer peer;
  io::UdpSocket socket(pool);
  Connect(socket, peer.Port());
  // The peer has to hear from the socket once, or Reply would have no address to send to.
  Send(socket, "hello");
  ASSERT_EQ(peer.Receive(), "hello");
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(1200);
    auto* rx = socket.BeginReceive(buf, waiter.Callback(), nullptr);
    peer.Reply(std::string(c.size, 'd'));
    ASSERT_TRUE(waiter.Wait(rx)) << c.size;
    io::UdpReceived got = socket.EndReceive(rx);
    EXPECT_EQ(got.bytes, c.bytes) << c.size;
    EXPECT_EQ(got.truncated, c.truncated) << c.size;
  }
}

TEST_F(UdpSocketTest, DisconnectAndReconnectToAnotherPeer) {
  Peer first, second;
  io::UdpSocket socket(pool);
  Connect(socket, first.Port());
  Send(socket, "to first");
  EXPECT_EQ(first.Receive(), "to first");
  // Saved now, because the stale datagram is aimed at this port after the association has changed.
  const uint16_t localPort = socket.LocalPort();

  auto* op = socket.BeginDisconnect(waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  socket.EndDisconnect(op);
  EXPECT_FALSE(socket.IsConnected());
  // Disconnecting drops the peer but keeps the socket usable, which the later Connect relies on.
  EXPECT_TRUE(socket.IsOpen());
  // The whole sequence sits inside the check, so the exception may come from the begin or from the
  // end call.
  EXPECT_THROW(
      {
        auto* s = socket.BeginSend(Bytes("x"), waiter.Callback(), nullptr);
        ASSERT_TRUE(waiter.Wait(s));
        socket.EndSend(s);
      },
      io::SocketException);

  Connect(socket, second.Port());
  EXPECT_TRUE(socket.IsConnected());
  std::vector<uint8_t> buf(1200);
  auto* rx = socket.BeginReceive(buf, waiter.Callback(), nullptr);
  // The old peer is no longer heard: a connected socket takes datagrams only from its peer (the
  // kernel may have given the socket a new local port with the new association; try both).
  first.SendTo(localPort, "stale");
  first.SendTo(socket.LocalPort(), "stale");
  // The stale datagrams went out before this exchange, so if one were accepted it would complete
  // the receive ahead of the fresh one.
  Send(socket, "to second");
  EXPECT_EQ(second.Receive(), "to second");
  second.Reply("fresh");
  ASSERT_TRUE(waiter.Wait(rx));
  io::UdpReceived got = socket.EndReceive(rx);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(got.bytes)), "fresh");
}

TEST_F(UdpSocketTest, ClosedPeerPortFailsTheReceive) {
  Peer peer;
  const uint16_t port = peer.Port();
  // Binding and then closing yields a port number that was free a moment ago and has no listener
  // now.
  peer.Close();
  io::UdpSocket socket(pool);
  // Connecting still succeeds: for UDP it only records the peer and sends nothing, so the refusal
  // shows up later.
  Connect(socket, port);
  std::vector<uint8_t> buf(1200);
  auto* rx = socket.BeginReceive(buf, waiter.Callback(), nullptr);
  Send(socket, "anyone?");  // the ICMP port-unreachable answer fails the receive
  ASSERT_TRUE(waiter.Wait(rx));
  try {
    socket.EndReceive(rx);
    FAIL() << "expected a receive error";
  } catch (const io::SocketException& e) {
    EXPECT_EQ(e.Kind(), io::SocketErrorKind::Receive);
    // The system error is kept beside the library's own kind, and the text must name both the
    // reason and the port.
    EXPECT_EQ(e.Error().sysError, ECONNREFUSED);
    EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::to_string(port)), std::string::npos) << e.what();
  }
}

TEST_F(UdpSocketTest, CloseAbortsTheReceiveInFlightAndLaterOperations) {
  Peer peer;
  io::UdpSocket socket(pool);
  Connect(socket, peer.Port());
  std::vector<uint8_t> buf(1200);
  auto* rx = socket.BeginReceive(buf, waiter.Callback(), nullptr);
  socket.Close();
  socket.Close();  // idempotent
  // Closing still completes the pending receive through its callback, with the failure delivered
  // by EndReceive; destroying the socket, tested further down, makes no such call.
  ASSERT_TRUE(waiter.Wait(rx));
  try {
    socket.EndReceive(rx);
    FAIL();
  } catch (const io::SocketException& e) {
    EXPECT_EQ(e.Kind(), io::SocketErrorKind::Aborted);
  }
  EXPECT_FALSE(socket.IsOpen());
  // A closed socket does not reopen. The begin call still hands out a handle, and the error
  // surfaces in EndConnect.
  auto* again = socket.BeginConnect("127.0.0.1", peer.Port(), waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(again));
  EXPECT_THROW(socket.EndConnect(again), io::SocketException);
}

TEST_F(UdpSocketTest, MisuseIsRefused) {
  Peer peer;
  io::UdpSocket socket(pool);
  // Bad arguments throw from the begin call itself, so there is no handle to wait for: the address
  // must be numeric and the port not zero.
  EXPECT_THROW(socket.BeginConnect("localhost", peer.Port(), waiter.Callback(), nullptr), io::SocketException);
  EXPECT_THROW(socket.BeginConnect("127.0.0.1", 0, waiter.Callback(), nullptr), io::SocketException);
  // Sending before a connect fails through the callback, like any other failure.
  auto* s = socket.BeginSend(Bytes("x"), waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(s));
  EXPECT_THROW(socket.EndSend(s), io::SocketException);

  Connect(socket, peer.Port());
  std::vector<uint8_t> buf(16);
  auto* rx = socket.BeginReceive(buf, waiter.Callback(), nullptr);
  // One receive at a time: a second is refused at once and leaves the first in flight.
  EXPECT_THROW(socket.BeginReceive(buf, waiter.Callback(), nullptr), io::SocketException);
  EXPECT_THROW(socket.EndReceive(rx), io::SocketException);  // not finished yet
  // A send runs beside the receive in flight.
  Send(socket, "side by side");
  EXPECT_EQ(peer.Receive(), "side by side");
  peer.Reply("ok");
  ASSERT_TRUE(waiter.Wait(rx));
  // The refused early End did not use up the handle: the same receive finishes normally and is
  // ended here.
  EXPECT_EQ(socket.EndReceive(rx).bytes, 2u);
}

TEST_F(UdpSocketTest, DestroyedWithAReceiveInFlightCallsNoCallback) {
  Peer peer;
  // A waiter apart from the fixture's, so its call count concerns nothing but the abandoned
  // receive.
  OpWaiter local;
  {
    io::UdpSocket socket(pool);
    Connect(socket, peer.Port());
    std::vector<uint8_t> buf(1200);
    socket.BeginReceive(buf, local.Callback(), nullptr);
  }
  // Give the pool time to run the aborted completion: it must not reach the callback.
  io::UdpSocket other(pool);
  Connect(other, peer.Port());
  // A full round trip on the same pool, made after the destruction, stands in for a fixed sleep.
  Send(other, "flush the pool");
  EXPECT_EQ(peer.Receive(), "flush the pool");
  EXPECT_EQ(local.Calls(), 0);
}

TEST_F(UdpSocketTest, Ipv6Loopback) {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // Machines without IPv6 fail at one of these two calls, and the test is skipped after closing
  // whatever descriptor was obtained.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  io::UdpSocket socket(pool);
  auto* op = socket.BeginConnect("::1", ntohs(a.sin6_port), waiter.Callback(), nullptr);
  ASSERT_TRUE(waiter.Wait(op));
  socket.EndConnect(op);
  // An IPv6 address is put in brackets so that its colons cannot be confused with the one before
  // the port.
  EXPECT_EQ(socket.RemoteEndpoint(), "[::1]:" + std::to_string(ntohs(a.sin6_port)));
  Send(socket, "six");
  char buf[16];
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Three bytes for the text sent above; the timeout just set turns a lost datagram into -1.
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 3);
  ::close(fd);
}

}  // namespace

// Several requests share one channel's socket: their sends go out side by side, each with a handle
// of its own, every datagram whole; a handle is not reused while its End has not run.
TEST_F(UdpSocketTest, ManySendsRunSideBySide) {
  Peer peer;
  io::UdpSocket socket(pool);
  Connect(socket, peer.Port());
  constexpr int kSends = 64;
  std::vector<std::string> data;
  std::vector<io::AsyncResult*> ops;
  // The strings are complete before the first send starts, because the spans point into them and a
  // growing vector would move them.
  for (int i = 0; i < kSends; ++i) data.push_back("datagram " + std::to_string(i));
  for (int i = 0; i < kSends; ++i) ops.push_back(socket.BeginSend(Bytes(data[i]), waiter.Callback(), nullptr));
  // All 64 sends are unended at this point, so a set smaller than the list would mean that two of
  // them share a handle.
  std::set<io::AsyncResult*> distinct(ops.begin(), ops.end());
  EXPECT_EQ(distinct.size(), ops.size());
  for (int i = 0; i < kSends; ++i) {
    // Waits in starting order although sends may finish in another; the waiter keeps early
    // completions until they are asked for.
    ASSERT_TRUE(waiter.Wait(ops[i])) << i;
    EXPECT_EQ(socket.EndSend(ops[i]), data[i].size());
  }
  // Compared without regard to order, since UDP does not promise any; a lost, doubled or mixed-up
  // datagram would still show.
  std::multiset<std::string> got;
  for (int i = 0; i < kSends; ++i) got.insert(peer.Receive());
  EXPECT_EQ(got, std::multiset<std::string>(data.begin(), data.end()));
  EXPECT_THROW(socket.EndSend(ops[0]), io::SocketException) << "a second End of one send";
  // Handles come back for later sends once ended.
  auto* again = socket.BeginSend(Bytes(data[0]), waiter.Callback(), nullptr);
  // The new handle must be one of the 64 ended ones, which shows that handles are recycled, not
  // added.
  EXPECT_EQ(distinct.count(again), 1u);
  ASSERT_TRUE(waiter.Wait(again));
  EXPECT_EQ(socket.EndSend(again), data[0].size());
}
