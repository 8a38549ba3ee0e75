// The fault suite: packet loss and a partition (nftables rules on the loopback of a network
// namespace this test makes; skipped cleanly when that is not possible), a dead mirror and a
// failing lookup. Every request is answered exactly once, traffic moves to the healthy mirror,
// and a client with nothing reachable uses next to no CPU.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <thread>

#include "netlib/NetworkClient.h"
#include "tests/net/FaultSupport.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/http/Mirror.h"

using namespace NetLib;
using gorse::test::Fault;
using gorse::test::Mirror;
using netlib_test::MakeRequest;
using namespace net_test;

namespace {

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

uint16_t PortOf(const std::string& base) { return static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))); }

}  // namespace

TEST(FaultTest, DeadMirrorLosesItsTrafficAndEveryRequestIsAnsweredOnce) {
  Mirror healthy;
  auto dying = std::make_unique<Mirror>();
  const std::string dyingBase = dying->BaseUrl();
  NetworkClient client(NoLookups());
  const std::string key = "http://logic.game.invalid:80/";
  client.LoadUriConfig("http://logic.game.invalid/", {dyingBase, healthy.BaseUrl()}, {WorkingMode::Basic, WorkingMode::Basic});
  client.Startup();
  dying.reset();  // the first mirror dies: connections are refused
  Outcome o = RunRequests(client, "http://logic.game.invalid/api", 40, 5000, 2, std::chrono::seconds(20));
  ExpectEachAnsweredOnce(o, 40);
  EXPECT_EQ(o.codes[ResultCode::Succeeded], 40);
  client.Shutdown();
  EXPECT_GT(ScoreOf(client, key, healthy.BaseUrl()), ScoreOf(client, key, dyingBase));
  EXPECT_EQ(healthy.ApiRequests(), 40);
}

TEST(FaultTest, OfflineClientWaitsWithoutSpinning) {
  auto resolver = std::make_shared<io::TableResolver>();
  resolver->SetFailure("offline.test", "Host lookup of 'offline.test' failed: Temporary failure in name resolution");
  NetworkClientOptions o;
  o.resolver = resolver;
  NetworkClient client(o);
  client.LoadUriConfig("http://offline.game.invalid/", {"http://offline.test/"}, {WorkingMode::Standard});
  client.Startup();
  std::vector<std::unique_ptr<HttpRequestCtx>> reqs;
  for (int i = 0; i < 20; ++i) {
    reqs.push_back(MakeRequest(static_cast<uint64_t>(i + 1), "http://offline.game.invalid/api"));
    reqs.back()->MaxRetry = 0;
    ASSERT_TRUE(reqs.back()->Send());
  }
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double used = ProcessCpuSeconds() - before;
  EXPECT_LT(used, 0.3) << "CPU seconds over 3 s offline";
  // Lookups back off (1, 2 s ...): a handful over 3 s, never one per check.
  EXPECT_LE(resolver->Lookups("offline.test"), 4);
  int answered = 0;
  client.HandleHttpResponse([&](HttpResponseCtx& r) {
    EXPECT_EQ(r.Rcode, ResultCode::Except);
    ++answered;
    r.Release();
  });
  EXPECT_EQ(answered, 20);  // each failed at once with the lookup's error, once
  client.Shutdown();
}

// Runs in a child in a network namespace of its own (see below): nftables drops packets on its
// private loopback.
TEST(FaultTest, NamespaceChild) {
  if (std::getenv("NET_FAULT_NAMESPACE_CHILD") == nullptr) GTEST_SKIP() << "runs only inside its own network namespace";
  ASSERT_TRUE(Sh("ip link set lo up"));
  Mirror lossy, blocked, healthy;
  ASSERT_TRUE(Sh("nft add table inet gorse_faults"));
  ASSERT_TRUE(Sh("nft add chain inet gorse_faults out '{ type filter hook output priority 0; }'"));
  // 10% loss on the lossy mirror's port (both directions: its answers leave from that port).
  const std::string lp = std::to_string(PortOf(lossy.Server().BaseUrl()));
  ASSERT_TRUE(Sh("nft add rule inet gorse_faults out tcp dport " + lp + " numgen random mod 10 == 0 drop"));
  ASSERT_TRUE(Sh("nft add rule inet gorse_faults out tcp sport " + lp + " numgen random mod 10 == 0 drop"));
  // A partition: nothing reaches the blocked mirror.
  ASSERT_TRUE(Sh("nft add rule inet gorse_faults out tcp dport " + std::to_string(PortOf(blocked.Server().BaseUrl())) + " drop"));
  {
    NetworkClient client(NoLookups());
    client.LoadUriConfig("http://lossy.game.invalid/", {lossy.BaseUrl()}, {WorkingMode::Basic});
    client.Startup();
    Outcome o = RunRequests(client, "http://lossy.game.invalid/api", 50, 8000, 3, std::chrono::seconds(60));
    ExpectEachAnsweredOnce(o, 50);
    EXPECT_GE(o.codes[ResultCode::Succeeded], 45);  // TCP carries on through 10% loss
    client.Shutdown();
  }
  {
    NetworkClient client(NoLookups());
    const std::string key = "http://split.game.invalid:80/";
    client.LoadUriConfig("http://split.game.invalid/", {blocked.BaseUrl(), healthy.BaseUrl()}, {WorkingMode::Basic, WorkingMode::Basic});
    client.Startup();
    Outcome o = RunRequests(client, "http://split.game.invalid/api", 10, 1500, 2, std::chrono::seconds(60));
    ExpectEachAnsweredOnce(o, 10);
    // While the scores move, a request may spend its tries on the blocked mirror; how many do
    // depends on timing, so only the switch-over itself is asserted (below).
    EXPECT_GE(o.codes[ResultCode::Succeeded], 1) << "timeouts " << o.codes[ResultCode::Timeout] << ", errors "
                                                  << o.codes[ResultCode::Except];
    // Once the scores have moved, everything goes to the healthy mirror at the first try.
    Outcome after = RunRequests(client, "http://split.game.invalid/api", 10, 1500, 0, std::chrono::seconds(30));
    ExpectEachAnsweredOnce(after, 10);
    EXPECT_EQ(after.codes[ResultCode::Succeeded], 10);
    client.Shutdown();
    EXPECT_GT(ScoreOf(client, key, healthy.BaseUrl()), ScoreOf(client, key, blocked.BaseUrl()));
    EXPECT_EQ(blocked.ApiRequests(), 0);
  }
}

TEST(FaultTest, LossAndPartitionInANetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and nftables";
  if (!Sh("command -v unshare") || !Sh("command -v nft") || !Sh("unshare --net true")) GTEST_SKIP() << "no network namespaces here";
  // The child has a loopback of its own: the rules and the traffic never leave it, and the
  // namespace ends with the child.
  net_test::RunChildInNetworkNamespace("FaultTest.NamespaceChild", "NET_FAULT_NAMESPACE_CHILD", std::chrono::seconds(120));
}
