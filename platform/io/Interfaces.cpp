/*
 * Collects a snapshot of the host's network (name, adapters, DNS servers, addresses) and derives
 * from it how the network can be reached. Snapshots come from one process-wide provider, which can
 * be replaced: the Linux one queries the system on each call, the fake one returns what was last
 * Set. ReachabilityOf works on the snapshot alone, so it gives the same answer for the same data.
 */
#include "platform/io/Interfaces.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>

namespace io {

namespace {
// Guards the pointer only. Callers take a shared copy and run Snapshot() outside the lock, so a
// slow name lookup blocks nobody here and a replaced provider lives until its last user is done.
std::mutex g_providerMutex;
std::shared_ptr<InterfaceProvider> g_provider;

std::vector<std::string> Lookup(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* res = nullptr;
  std::vector<std::string> out;
  // Returning here skips freeaddrinfo, which is right because a failed or skipped lookup leaves no
  // list to free.
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* a = ai->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr)
                                             : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    // The family is checked before `a` is read, as the cast above treats anything but AF_INET as
    // IPv6.
    if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && inet_ntop(ai->ai_family, a, buf, sizeof buf)) {
      if (std::find(out.begin(), out.end(), buf) == out.end()) out.emplace_back(buf);
    }
  }
  freeaddrinfo(res);
  return out;
}
}  // namespace

NetworkSnapshot LinuxInterfaceProvider::Snapshot() {
  NetworkSnapshot s;
  s.hostName = NetworkWatcher::HostName();
  s.adapters = NetworkWatcher::GetInterfaces();
  s.dnsServers = NetworkWatcher::DnsServers();
  s.hostAddresses = Lookup(s.hostName);
  if (s.hostAddresses.empty()) {
    // The name does not resolve: the machine's own addresses stand in.
    for (const auto& a : s.adapters) {
      // Takes all adapters, including loopback ones and those that are down, unlike
      // ReachabilityOf.
      for (const auto& ip : a.addresses) s.hostAddresses.push_back(ip.ip);
    }
  }
  return s;
}

void FakeInterfaceProvider::Set(NetworkSnapshot snapshot) {
  std::lock_guard lock(m_mutex);
  m_snapshot = std::move(snapshot);
}

NetworkSnapshot FakeInterfaceProvider::Snapshot() {
  std::lock_guard lock(m_mutex);
  return m_snapshot;
}

std::shared_ptr<InterfaceProvider> CurrentInterfaceProvider() {
  std::lock_guard lock(g_providerMutex);
  // Also runs after SetInterfaceProvider(nullptr), which thus restores the Linux provider.
  if (!g_provider) g_provider = std::make_shared<LinuxInterfaceProvider>();
  return g_provider;
}

void SetInterfaceProvider(std::shared_ptr<InterfaceProvider> provider) {
  std::lock_guard lock(g_providerMutex);
  g_provider = std::move(provider);
}

Reachability ReachabilityOf(const NetworkSnapshot& snapshot) {
  Reachability best = Reachability::NotReachable;
  for (const auto& a : snapshot.adapters) {
    if (a.loopback || !a.up || !a.running || a.addresses.empty()) continue;
    // rfind with position 0 tests for a prefix: "rmnet0" matches, "xrmnet0" does not.
    const bool cellular = a.type == "Wwan" || a.name.rfind("rmnet", 0) == 0 || a.name.rfind("wwan", 0) == 0 ||
                          a.name.rfind("ccmni", 0) == 0;
    // A usable adapter that is not cellular decides at once, while a cellular one is only
    // remembered. With "rmnet0" and a non-cellular "wlan0" both up, the result is ViaLocalArea in
    // either order; with "rmnet0" alone it is ViaCarrier.
    if (!cellular) return Reachability::ViaLocalArea;
    best = Reachability::ViaCarrier;
  }
  return best;
}

Reachability GetReachability() { return ReachabilityOf(CurrentInterfaceProvider()->Snapshot()); }

}  // namespace io
