// Network interface information (adapters, addresses, gateways, DNS servers, counters) and change
// notification: a netlink socket on the IoPool reports link and address changes to listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io/IoPool.h"

namespace io {

enum class NetworkChange {
  AddressChanged,       // an address was added or removed, or a link came up or went down
  AvailabilityChanged,  // "is any non-loopback interface up with an address" flipped
};

struct InterfaceAddress {
  std::string ip;          // textual form, e.g. "10.0.0.2", "fe80::1"
  bool ipv6 = false;
  int prefixLength = 0;
};

struct InterfaceStatistics {
  int64_t bytesReceived = 0, bytesSent = 0;
  int64_t incomingDiscarded = 0, outgoingDiscarded = 0;
  int64_t incomingErrors = 0, outgoingErrors = 0;
  int64_t incomingUnknownProtocol = 0;
};

struct NetworkInterfaceInfo {
  std::string name;         // "eth0"
  int index = 0;            // kernel interface index
  std::string type;         // "Loopback", "Ethernet", "Wireless80211", "Tunnel", "Unknown"...
  std::string operState;    // "Up", "Down", "Dormant", "Unknown"...
  int64_t speedBitsPerSec = -1;  // -1 when the driver does not say
  std::string mac;          // "AA:BB:CC:DD:EE:FF", empty when none
  int mtu = 0;
  bool up = false;          // administratively up
  bool running = false;     // link carrier present
  bool loopback = false;
  std::vector<InterfaceAddress> addresses;
  std::vector<std::string> gateways;
  InterfaceStatistics stats;
};

class NetworkWatcher {
 public:
  using Listener = std::function<void(NetworkChange)>;

  // `pool` must outlive the watcher.
  explicit NetworkWatcher(IoPool& pool);
  // Stop(); no listener runs after it returns (unless called from a pool thread).
  ~NetworkWatcher();
  NetworkWatcher(const NetworkWatcher&) = delete;
  NetworkWatcher& operator=(const NetworkWatcher&) = delete;

  // Opens the netlink subscription (links, IPv4 and IPv6 addresses). False with a reason in `error`
  // when the platform refuses; injected changes still work then.
  bool Start(std::string* error = nullptr);
  // Closes the subscription; no listener runs after Stop returns (unless it is itself running on
  // the calling thread). Idempotent.
  void Stop();
  bool Started() const;

  // Listeners run on an IoPool thread, one notification at a time; a burst of kernel messages makes
  // one AddressChanged (and one AvailabilityChanged if availability flipped). Returns an id.
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

  // Delivers a change to the listeners as if the platform had reported it (tests, platform glue).
  void InjectChange(NetworkChange change);

  // Snapshots, taken on the calling thread.
  static std::vector<NetworkInterfaceInfo> GetInterfaces();
  static bool IsNetworkAvailable();
  static std::string HostName();
  static std::vector<std::string> DnsServers();   // from /etc/resolv.conf

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace io
