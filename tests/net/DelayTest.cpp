// Delay and jitter on real links: each mirror sits in a network namespace of its own, reached from
// the client's namespace through two virtual switches and a wirefilter between them (this kernel
// has no netem). Deadlines cut a slow exchange short, a slow first mirror loses its traffic to a
// fast one through retries, and a jittered link answers every request exactly once. Runs as a child
// in a namespace this test makes; skipped with the reason when that is not possible.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "netlib/NetworkClient.h"
#include "tests/net/FaultSupport.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/Mirror.h"

using namespace NetLib;
using gorse::test::Mirror;
using gorse::test::TempDir;
using gorse::test::TestServerOptions;
using namespace net_test;

namespace {

// A daemonized switch may return before its tap exists: wait for it (bounded).
bool TapAppears(const std::string& tap) {
  for (int i = 0; i < 100; ++i) {
    if (Sh("ip link show " + tap)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// True once a TCP connection to address:port opens (bounded tries).
bool Reachable(const std::string& address, uint16_t port) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    bool open = rc == 0;
    if (!open && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      open = ::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    if (open) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// One delayed link to a mirror of its own: the far side is a fresh network namespace (this thread
// enters it to make the mirror's sockets there, then returns), a switch with a tap on each side,
// and a wirefilter between the switches adding `delay` (wirefilter's "ms" or "ms+jitter") each way.
class DelayedLink {
 public:
  DelayedLink(int n, const std::string& delay, const std::filesystem::path& dir) : m_dir(dir), m_n(std::to_string(n)) {
    const std::string near = "10.77." + m_n + ".1", far = "10.77." + m_n + ".2";
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0 || ::unshare(CLONE_NEWNET) != 0) return;
    bool farOk = Sh("ip link set lo up") && Sh(Switch("far")) && TapAppears("gtap" + m_n + "far") &&
                 Sh("ip addr add " + far + "/24 dev gtap" + m_n + "far && ip link set gtap" + m_n + "far up");
    if (farOk) {
      TestServerOptions options;
      options.bindAddress = far;
      m_mirror = std::make_unique<Mirror>(options);
    }
    const bool back = ::setns(home, CLONE_NEWNET) == 0;
    ::close(home);
    if (!back || !farOk) return;
    m_ready = Sh(Switch("near")) && TapAppears("gtap" + m_n + "near") && Sh("ip addr add " + near + "/24 dev gtap" + m_n + "near && ip link set gtap" + m_n + "near up") &&
              Sh("wirefilter -v " + Sock("near") + ":" + Sock("far") + " -d " + delay + " --daemon --pidfile " + Pid("wf")) &&
              Reachable(far, m_mirror->Server().Port());
  }
  ~DelayedLink() {
    // The daemons end by their own pid files; the far namespace ends with its last socket.
    for (const char* what : {"wf", "near", "far"}) {
      std::ifstream in(Pid(what));
      int pid = 0;
      if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    }
    m_mirror.reset();
  }
  bool ready() const { return m_ready; }
  Mirror& mirror() { return *m_mirror; }

 private:
  std::string Sock(const std::string& side) const { return (m_dir / ("s" + m_n + side)).string(); }
  std::string Pid(const std::string& what) const { return (m_dir / (what + m_n + ".pid")).string(); }
  std::string Switch(const std::string& side) const {
    return "vde_switch -s " + Sock(side) + " -t gtap" + m_n + side + " -d -p " + Pid(side);
  }
  std::filesystem::path m_dir;
  std::string m_n;
  std::unique_ptr<Mirror> m_mirror;
  bool m_ready = false;
};

}  // namespace

TEST(DelayTest, NamespaceChild) {
  if (std::getenv("NET_DELAY_NAMESPACE_CHILD") == nullptr) GTEST_SKIP() << "runs only inside its own network namespace";
  ASSERT_TRUE(Sh("ip link set lo up"));
  TempDir dir;
  // 800 ms each way: a connection and one exchange take at least 3.2 s. 20 ± 15 ms each way:
  // a jittered but usable link.
  DelayedLink slow(1, "800", dir.path());
  DelayedLink fast(2, "20+15", dir.path());
  ASSERT_TRUE(slow.ready() && fast.ready()) << "the delayed links did not come up";
  {
    SCOPED_TRACE("a deadline cuts a slow exchange short; a long enough one lets it finish");
    NetworkClient client(NoLookups());
    client.LoadUriConfig("http://slow.game.invalid/", {slow.mirror().BaseUrl()}, {WorkingMode::Basic});
    client.Startup();
    Outcome cut = RunRequests(client, "http://slow.game.invalid/api", 5, 500, 0);
    ExpectEachAnsweredOnce(cut, 5);
    EXPECT_EQ(cut.codes[ResultCode::Timeout], 5);
    EXPECT_GE(cut.took.count(), 500);
    EXPECT_LT(cut.took.count(), 3000) << "the deadline is checked every second, long before the exchange could end";
    Outcome patient = RunRequests(client, "http://slow.game.invalid/api", 1, 10000, 0);
    ExpectEachAnsweredOnce(patient, 1);
    EXPECT_EQ(patient.codes[ResultCode::Succeeded], 1);
    EXPECT_GE(patient.took.count(), 3200) << "the delay is really on the link";
    client.Shutdown();
  }
  {
    SCOPED_TRACE("retries move a slow first mirror's traffic to the fast one");
    NetworkClient client(NoLookups());
    const std::string key = "http://logic.game.invalid:80/";
    client.LoadUriConfig("http://logic.game.invalid/", {slow.mirror().BaseUrl(), fast.mirror().BaseUrl()},
                         {WorkingMode::Basic, WorkingMode::Basic});
    client.Startup();
    Outcome first = RunRequests(client, "http://logic.game.invalid/api", 10, 1000, 2);
    ExpectEachAnsweredOnce(first, 10);
    EXPECT_EQ(first.codes[ResultCode::Succeeded], 10) << "timeouts " << first.codes[ResultCode::Timeout];
    EXPECT_GT(ScoreOf(client, key, fast.mirror().BaseUrl()), ScoreOf(client, key, slow.mirror().BaseUrl()));
    // Now at the first try, through the jitter, each exactly once.
    const int servedBefore = fast.mirror().ApiRequests();
    Outcome after = RunRequests(client, "http://logic.game.invalid/api", 40, 3000, 0);
    ExpectEachAnsweredOnce(after, 40);
    EXPECT_EQ(after.codes[ResultCode::Succeeded], 40);
    EXPECT_EQ(fast.mirror().ApiRequests() - servedBefore, 40);
    client.Shutdown();
  }
}

TEST(DelayTest, DeadlinesRetriesAndEndpointChoiceUnderDelayAndJitter) {
#if defined(__SANITIZE_THREAD__)
  // As for the loss test: in-process mirrors and the client reuse socket numbers across threads.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and tap devices";
  if (!Sh("command -v unshare") || !Sh("command -v vde_switch") || !Sh("command -v wirefilter") || !Sh("unshare --net true"))
    GTEST_SKIP() << "no network namespaces or no vde2 (vde_switch, wirefilter) here";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun for tap devices";
  net_test::RunChildInNetworkNamespace("DelayTest.NamespaceChild", "NET_DELAY_NAMESPACE_CHILD", std::chrono::seconds(150));
}
