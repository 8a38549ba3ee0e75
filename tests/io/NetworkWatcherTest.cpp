// Interface snapshot and change notification: injected changes, and real kernel events inside a
// private network namespace (links and addresses added with `ip`), when the machine allows one.
#include <gtest/gtest.h>

#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "platform/io/NetworkWatcher.h"

namespace gorse::test {
namespace {

// Records the changes a watcher reports on its own threads so that a test can wait for them or
// count them. The mutex guards the list, and a new entry wakes the waiters.
class ChangeLog {
 public:
  // The returned function holds a pointer to this log, so the log has to outlive the watcher or
  // the subscription.
  io::NetworkWatcher::Listener Listener() {
    return [this](io::NetworkChange change) {
      std::lock_guard lock(m_mutex);
      m_changes.push_back(change);
      m_cv.notify_all();
    };
  }
  // Counts matching entries since the last Clear, so a change that arrived before the call
  // satisfies it at once. Returns false when the limit passes first.
  bool WaitFor(io::NetworkChange change, std::size_t count = 1, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return std::size_t(std::count(m_changes.begin(), m_changes.end(), change)) >= count; });
  }
  std::size_t Count(io::NetworkChange change) {
    std::lock_guard lock(m_mutex);
    return std::count(m_changes.begin(), m_changes.end(), change);
  }
  // Starts a new phase of a test: later waits and counts ignore what was reported before.
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_changes.clear();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<io::NetworkChange> m_changes;
};

TEST(NetworkWatcherTest, SnapshotListsLoopback) {
  auto interfaces = io::NetworkWatcher::GetInterfaces();
  auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.loopback; });
  ASSERT_NE(lo, interfaces.end());
  EXPECT_EQ(lo->type, "Loopback");
  EXPECT_GT(lo->index, 0);
  EXPECT_TRUE(lo->up);
  EXPECT_GT(lo->mtu, 0);
  auto v4 = std::find_if(lo->addresses.begin(), lo->addresses.end(), [](const auto& a) { return a.ip == "127.0.0.1"; });
  // Stops here if the address is absent, since the checks below dereference the iterator.
  ASSERT_NE(v4, lo->addresses.end());
  EXPECT_EQ(v4->prefixLength, 8);
  EXPECT_FALSE(v4->ipv6);
  EXPECT_FALSE(io::NetworkWatcher::HostName().empty());
}

TEST(NetworkWatcherTest, InjectedChangesReachSubscribersUntilUnsubscribed) {
  io::IoPool pool{2};
  ChangeLog log, other;  // outlive the watcher
  io::NetworkWatcher watcher(pool);
  int id = watcher.Subscribe(log.Listener());
  watcher.InjectChange(io::NetworkChange::AddressChanged);
  watcher.InjectChange(io::NetworkChange::AvailabilityChanged);
  ASSERT_TRUE(log.WaitFor(io::NetworkChange::AddressChanged));
  ASSERT_TRUE(log.WaitFor(io::NetworkChange::AvailabilityChanged));
  watcher.Unsubscribe(id);
  // Drops the two changes already seen, so that the final count can show only deliveries made
  // after Unsubscribe.
  log.Clear();
  watcher.InjectChange(io::NetworkChange::AddressChanged);
  // A second subscriber sees it, the removed one does not.
  watcher.Subscribe(other.Listener());
  watcher.InjectChange(io::NetworkChange::AddressChanged);
  // The wait gives the injected changes time to be delivered before the removed subscriber's log
  // is checked.
  ASSERT_TRUE(other.WaitFor(io::NetworkChange::AddressChanged));
  EXPECT_EQ(log.Count(io::NetworkChange::AddressChanged), 0u);
}

TEST(NetworkWatcherTest, StartAndStopAreIdempotent) {
  io::IoPool pool{1};
  io::NetworkWatcher watcher(pool);
  std::string error;
  ASSERT_TRUE(watcher.Start(&error)) << error;
  // A second Start on a running watcher reports success, and the error pointer may be left out.
  EXPECT_TRUE(watcher.Start());
  EXPECT_TRUE(watcher.Started());
  watcher.Stop();
  watcher.Stop();
  EXPECT_FALSE(watcher.Started());
}

// Runs `body` on a thread of its own in a fresh network namespace (only loopback, down). Threads it
// starts (the IoPool's) and commands it runs inherit the namespace; it disappears with them.
template <typename Body>
void InPrivateNetworkNamespace(Body body) {
  // GTEST_SKIP returns from the function it stands in, so the thread merely notes the fact and the
  // skip is issued after the join.
  bool skipped = false;
  std::thread([&] {
    // unshare moves just the calling thread, which leaves the rest of the test process in its own
    // namespace. It fails without the needed privilege; the second test makes sure the ip command
    // can be run.
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link show lo > /dev/null 2>&1") != 0) {
      skipped = true;
      return;
    }
    body();
  }).join();
  if (skipped) GTEST_SKIP() << "no private network namespace here";
}

// Walks through three states, loopback up, a veth pair added, the pair deleted, and checks after
// each both the notification and what a fresh query returns.
TEST(NetworkWatcherTest, KernelLinkAndAddressEventsInANamespace) {
  InPrivateNetworkNamespace([] {
    io::IoPool pool{1};
    ChangeLog log;
    io::NetworkWatcher watcher(pool);
    // Subscribed before Start, so no early kernel event is missed.
    watcher.Subscribe(log.Listener());
    std::string error;
    ASSERT_TRUE(watcher.Start(&error)) << error;
    EXPECT_FALSE(io::NetworkWatcher::IsNetworkAvailable());

    ASSERT_EQ(std::system("ip link set lo up"), 0);
    ASSERT_TRUE(log.WaitFor(io::NetworkChange::AddressChanged));
    EXPECT_EQ(log.Count(io::NetworkChange::AvailabilityChanged), 0u);  // loopback does not count

    log.Clear();
    // A veth end has a carrier only while its peer is up too, so both ends are raised. The address
    // is added first and is therefore in place when the link comes up.
    ASSERT_EQ(std::system("ip link add gorse0 type veth peer name gorse1 && ip addr add 10.77.0.1/24 dev gorse0 && "
                          "ip link set gorse1 up && ip link set gorse0 up"),
              0);
    ASSERT_TRUE(log.WaitFor(io::NetworkChange::AvailabilityChanged));
    EXPECT_TRUE(io::NetworkWatcher::IsNetworkAvailable());
    auto interfaces = io::NetworkWatcher::GetInterfaces();
    auto veth = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.name == "gorse0"; });
    ASSERT_NE(veth, interfaces.end());
    EXPECT_TRUE(veth->up);
    // Six two-digit groups and five separators: 12 + 5 = 17 characters.
    EXPECT_EQ(veth->mac.size(), 17u);
    ASSERT_FALSE(veth->addresses.empty());
    EXPECT_EQ(veth->addresses[0].ip, "10.77.0.1");
    EXPECT_EQ(veth->addresses[0].prefixLength, 24);

    log.Clear();
    // Deleting one end removes its peer as well, which leaves loopback alone and the network
    // unavailable again.
    ASSERT_EQ(std::system("ip link del gorse0"), 0);
    ASSERT_TRUE(log.WaitFor(io::NetworkChange::AvailabilityChanged));
    EXPECT_FALSE(io::NetworkWatcher::IsNetworkAvailable());
    watcher.Stop();
  });
}

}  // namespace
}  // namespace gorse::test
