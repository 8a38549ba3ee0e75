// The device's network set-up as one snapshot (host name and its addresses, adapters with their
// addresses, gateways, counters, the DNS servers) from a replaceable provider: Linux (getifaddrs,
// /sys/class/net, /proc/net/dev, rtnetlink routes, resolv.conf) or a fake that tests fill in.
// Also reachability, derived from the snapshot.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io/NetworkWatcher.h"

namespace io {

struct NetworkSnapshot {
  std::string hostName;
  // The addresses found for the host name (or, when that lookup fails, the machine's own).
  std::vector<std::string> hostAddresses;
  std::vector<NetworkInterfaceInfo> adapters;
  std::vector<std::string> dnsServers;
};

class InterfaceProvider {
 public:
  virtual ~InterfaceProvider() = default;
  // Taken on the calling thread each time.
  virtual NetworkSnapshot Snapshot() = 0;
};

class LinuxInterfaceProvider final : public InterfaceProvider {
 public:
  NetworkSnapshot Snapshot() override;
};

class FakeInterfaceProvider final : public InterfaceProvider {
 public:
  explicit FakeInterfaceProvider(NetworkSnapshot snapshot = {}) : m_snapshot(std::move(snapshot)) {}
  void Set(NetworkSnapshot snapshot);
  NetworkSnapshot Snapshot() override;

 private:
  std::mutex m_mutex;
  NetworkSnapshot m_snapshot;
};

// The provider everyone asks (any thread); Linux unless replaced. Null restores Linux.
std::shared_ptr<InterfaceProvider> CurrentInterfaceProvider();
void SetInterfaceProvider(std::shared_ptr<InterfaceProvider> provider);

// Whether and how the internet is reachable: an adapter that is up, has a carrier and a
// non-loopback address; a cellular one (rmnet*, wwan*, ccmni*, type "Wwan") counts as carrier.
enum class Reachability { NotReachable = 0, ViaCarrier = 1, ViaLocalArea = 2 };
Reachability ReachabilityOf(const NetworkSnapshot& snapshot);
Reachability GetReachability();

}  // namespace io
