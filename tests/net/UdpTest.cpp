// UDP channels through a real client and a local UDP peer: answers matched by message id,
// unsolicited and oversized datagrams, deadlines, and moving to a better endpoint.
#include <gtest/gtest.h>

#include "netlib/UdpRecords.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/udp/UdpResponder.h"

using namespace NetLib;
using gorse::test::Datagram;
using gorse::test::UdpResponder;
using netlib_test::ClientHarness;

namespace {
struct UdpAnswer {
  UdpRequestCtx* req;
  ResultCode rcode;
  std::string error, channel, bytes;
};

struct UdpHarness {
  UdpHarness() {
    NetworkClientOptions o;
    o.resolver = nullptr;
    h = std::make_unique<ClientHarness>(o, false);
    h->client->SetParseMessageId([](const BufferBlock& b) { return gorse::test::ReadMessageId(b.Data().data(), b.Bytes); });
  }
  std::vector<UdpAnswer> Drain() {
    std::vector<UdpAnswer> out;
    h->client->HandleUdpResponse([&](Brindle::List::SlistLinker& m) {
      auto& r = static_cast<UdpResponseCtx&>(m);
      out.push_back({r.ReqCtx, r.Rcode, r.ErrorMsg, r.Channel, r.Datagrams ? std::string(r.Datagrams->Text()) : ""});
      r.Release();
    });
    return out;
  }
  std::vector<UdpAnswer> Collect(size_t n, int ms = 5000) {
    std::vector<UdpAnswer> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      auto got = Drain();
      out.insert(out.end(), got.begin(), got.end());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return out;
  }
  // Sends until the channel is connected (a first send finds it connecting and waits a check).
  // The records outlive the client (declared first, destroyed last): a record may still sit in
  // its queues when a test ends early.
  UdpRequestCtx* Request(uint64_t id, const std::string& url, const std::string& payload) {
    auto r = std::make_unique<UdpRequestCtx>();
    r->MessageId = id;
    r->Url = url;
    r->CopyData(Datagram(id, payload));
    records.push_back(std::move(r));
    return records.back().get();
  }
  // Runs checks until pred holds: the channel connects on an I/O thread, so the check that finds
  // it connected is the first or a later one.
  bool StepUntil(const std::function<bool()>& pred, int steps = 5) {
    for (int i = 0; i < steps; ++i) {
      if (pred()) return true;
      h->Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  }
  // Sends one request to url and waits for its answer: the channel is connected afterwards.
  bool Connected(const std::string& url) {
    auto* req = Request(1, url, "open");
    req->TimeoutMs = 3000;
    if (!req->Send()) return false;
    std::vector<UdpAnswer> got;
    return StepUntil([&] {
      auto more = Collect(1, 100);
      got.insert(got.end(), more.begin(), more.end());
      return !got.empty();
    });
  }
  std::vector<std::unique_ptr<UdpRequestCtx>> records;
  std::unique_ptr<ClientHarness> h;
};
}  // namespace

TEST(UdpTest, AnswerIsMatchedByMessageIdAndUnsolicitedDatagramsAreDelivered) {
  UdpResponder peer;
  UdpHarness u;
  u.h->client->Startup();
  auto req = u.Request(5, peer.Url(), "hello");
  req->TimeoutMs = 3000;
  ASSERT_TRUE(req->Send());  // the channel connects first; the record waits for a check
  std::vector<UdpAnswer> got;
  ASSERT_TRUE(u.StepUntil([&] {
    auto more = u.Collect(1, 100);
    got.insert(got.end(), more.begin(), more.end());
    return !got.empty();
  }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded) << got[0].error;
  EXPECT_EQ(got[0].req, req);
  EXPECT_EQ(got[0].bytes, Datagram(5, "hello"));
  EXPECT_EQ(got[0].channel, "udp://127.0.0.1:" + std::to_string(peer.Port()) + "/");
  // A datagram nobody asked for (an id no request carries) arrives without a request.
  ASSERT_TRUE(peer.SendToLastPeer(Datagram(999, "push")));
  got = u.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].req, nullptr);
  EXPECT_EQ(got[0].rcode, ResultCode::Succeeded);
  EXPECT_EQ(got[0].bytes, Datagram(999, "push"));
  // Oversized and empty datagrams are never delivered; the channel keeps receiving.
  ASSERT_TRUE(peer.SendToLastPeer(std::string(2000, 'x')));
  ASSERT_TRUE(peer.SendToLastPeer(""));
  ASSERT_TRUE(peer.SendToLastPeer(Datagram(1000, "after")));
  got = u.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, Datagram(1000, "after"));
  EXPECT_TRUE(u.Collect(1, 50).empty());
}

TEST(UdpTest, UnansweredRequestEndsWithTimeout) {
  UdpResponder peer;
  peer.SetSilent(true);
  UdpHarness u;
  u.h->client->Startup();
  auto req = u.Request(7, peer.Url(), "anyone?");
  req->TimeoutMs = 3000;
  ASSERT_TRUE(req->Send());
  ASSERT_TRUE(u.StepUntil([&] { return peer.WaitForReceived(1, 100); }));  // sent by the check that found it connected
  for (int i = 0; i < 3; ++i) {
    u.h->Step();
    EXPECT_TRUE(u.Drain().empty()) << i;
  }
  u.h->Step();
  auto got = u.Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Timeout);
  EXPECT_EQ(got[0].error, "Timeout");
}

TEST(UdpTest, ChannelMovesToABetterEndpoint) {
  UdpResponder a, b;
  a.SetSilent(true);
  UdpHarness u;
  u.h->client->LoadUriConfig("udp://game.invalid:9000/", {a.Url(), b.Url()}, {WorkingMode::Basic, WorkingMode::Basic});
  u.h->client->Startup();
  const std::string url = "udp://game.invalid:9000/";
  auto first = u.Request(11, url, "1");
  first->TimeoutMs = 1000;
  first->UserCtx = std::make_shared<int>(1);  // scores count for this record
  ASSERT_TRUE(first->Send());
  ASSERT_TRUE(u.StepUntil([&] { return a.WaitForReceived(1, 100); }));
  std::vector<UdpAnswer> got;
  ASSERT_TRUE(u.StepUntil([&] {
    auto more = u.Collect(1, 50);
    got.insert(got.end(), more.begin(), more.end());
    return !got.empty();
  }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcode, ResultCode::Timeout);  // a's score falls to 0: b is now the best
  auto second = u.Request(12, url, "2");
  second->TimeoutMs = 5000;
  ASSERT_TRUE(second->Send());
  std::vector<UdpAnswer> answers;
  for (int i = 0; i < 6 && answers.empty(); ++i) {
    u.h->Step();
    auto more = u.Collect(1, 200);
    answers.insert(answers.end(), more.begin(), more.end());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].rcode, ResultCode::Succeeded) << answers[0].error;
  EXPECT_EQ(answers[0].channel, url);
  EXPECT_EQ(b.Received(), 1);
  EXPECT_EQ(a.Received(), 1);
}

// Datagrams of every size class on a connected channel: up to one receive block each arrives
// whole (with an id it answers nobody here, without one it cannot), larger ones are dropped,
// empty ones are not posted; the channel keeps receiving after each.
TEST(UdpTest, DatagramsOfEverySizeArriveWholeOrNotAtAll) {
  UdpResponder peer;
  UdpHarness u;
  u.h->client->Startup();
  ASSERT_TRUE(u.Connected(peer.Url()));
  std::vector<UdpAnswer> got;
  struct Row {
    size_t size;
    bool delivered;
  } rows[] = {{0, false},    {1, true},     {7, true},     {8, true},      {9, true},     {1199, true},
              {1200, true},  {1201, false}, {1500, false}, {9000, false},  {65507, false}};
  int marker = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    std::string bytes(row.size, 'd');
    for (size_t i = 0; i < std::min<size_t>(row.size, 8); ++i) bytes[i] = static_cast<char>(0x70 + i);
    ASSERT_TRUE(peer.SendToLastPeer(bytes));
    // A marker after each: what was not delivered is known to be dropped once the marker arrives.
    const std::string mark = Datagram(1000 + ++marker, "mark");
    ASSERT_TRUE(peer.SendToLastPeer(mark));
    got = u.Collect(row.delivered ? 2 : 1);
    ASSERT_EQ(got.size(), row.delivered ? 2u : 1u);
    if (row.delivered) {
      EXPECT_EQ(got[0].bytes, bytes);
      EXPECT_EQ(got[0].req, nullptr);
      EXPECT_EQ(got[0].rcode, ResultCode::Succeeded);
    }
    EXPECT_EQ(got.back().bytes, mark);
  }
}

// Aborts racing answers: each record is aborted right after its send while the peer echoes at
// once; whichever comes first decides, and every record is answered exactly once.
TEST(UdpTest, AbortsRacingAnswersAnswerEachRequestOnce) {
  UdpResponder peer;
  UdpHarness u;
  u.h->client->Startup();
  ASSERT_TRUE(u.Connected(peer.Url()));
  std::vector<UdpAnswer> got;
  constexpr int kRequests = 300;
  std::vector<UdpRequestCtx*> sent;
  for (int i = 0; i < kRequests; ++i) {
    auto* req = u.Request(100 + i, peer.Url(), "race");
    req->TimeoutMs = 5000;
    ASSERT_TRUE(req->Send());
    ASSERT_TRUE(req->Abort());
    sent.push_back(req);
  }
  std::map<const UdpRequestCtx*, int> answers;
  int succeeded = 0;
  // Echoes that come after their request was aborted arrive as unsolicited datagrams among the
  // answers, so collect until every record has been answered (or nothing more comes).
  while (answers.size() < static_cast<size_t>(kRequests)) {
    got = u.Collect(static_cast<size_t>(kRequests) - answers.size(), 20000);
    if (got.empty()) break;
    for (const UdpAnswer& a : got) {
      if (a.req == nullptr) continue;  // an echo that came after its request was aborted
      ++answers[a.req];
      ASSERT_TRUE(a.rcode == ResultCode::Succeeded || a.rcode == ResultCode::Abort) << ResultCodeName(a.rcode) << " " << a.error;
      if (a.rcode == ResultCode::Succeeded) {
        ++succeeded;
        EXPECT_EQ(a.bytes, Datagram(a.req->MessageId, "race"));
      }
    }
  }
  EXPECT_EQ(answers.size(), static_cast<size_t>(kRequests));
  for (const auto& [req, n] : answers) EXPECT_EQ(n, 1) << req->MessageId;
  // Nothing more comes for them.
  for (const UdpAnswer& a : u.Collect(1, 100)) EXPECT_EQ(a.req, nullptr);
  RecordProperty("succeeded", succeeded);
}
