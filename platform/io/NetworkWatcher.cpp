/*
 * Reads the machine's adapters, addresses, gateways and name servers from getifaddrs, sysfs,
 * procfs and resolv.conf, and tells listeners when the kernel reports a change over rtnetlink.
 * After the start, the socket and the last known availability belong to one strand on the pool and
 * need no lock, while the listener map has a mutex because other threads subscribe. A readable
 * socket is drained, turned into one address notification and perhaps an availability one, then
 * waited on again. The state is shared, so queued handlers can outlive the watcher object. The
 * static queries work without a started watcher.
 */
#include "platform/io/NetworkWatcher.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>

namespace io {

namespace {

std::string ReadSysfs(const std::string& name, const char* leaf) {
  std::ifstream in("/sys/class/net/" + name + "/" + leaf);
  std::string value;
  std::getline(in, value);
  return value;
}

// Falls back when the file is missing or empty, or when something follows the digits: "1500" gives
// 1500, "1500x" the fallback. Reading by line has already dropped the newline, so the end check
// can insist on the terminator.
int64_t ReadSysfsNumber(const std::string& name, const char* leaf, int64_t fallback) {
  std::string text = ReadSysfs(name, leaf);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' ? value : fallback;
}

std::string OperState(const std::string& raw) {
  if (raw == "up") return "Up";
  if (raw == "down") return "Down";
  if (raw == "dormant") return "Dormant";
  if (raw == "testing") return "Testing";
  if (raw == "notpresent") return "NotPresent";
  if (raw == "lowerlayerdown") return "LowerLayerDown";
  return "Unknown";
}

// The wireless directory is tested before the numeric type because Wi-Fi adapters usually report
// type 1 too and would come out as Ethernet. The error_code overload turns a failed check into
// false instead of an exception.
std::string InterfaceType(const std::string& name, bool loopback) {
  if (loopback) return "Loopback";
  std::error_code ec;
  if (std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec)) return "Wireless80211";
  switch (ReadSysfsNumber(name, "type", -1)) {
    case 1: return "Ethernet";
    case 772: return "Loopback";
    case 768:
    case 769:
    case 776:
    case 778:
    case 823: return "Tunnel";
    case 512: return "Ppp";
    case 65534: return "Tunnel";  // tun devices and the like
    default: return "Unknown";
  }
}

int PrefixLength(const sockaddr* mask) {
  if (!mask) return 0;
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size = 16;
  }
  int bits = 0;
  for (size_t i = 0; i < size; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

// The address must not be null, as its family is read at once. A family other than IPv4 and IPv6
// leaves the zeroed buffer alone and gives an empty string.
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

// One pair for each route that has a gateway, so an interface can occur several times. A file that
// cannot be opened just adds nothing.
std::vector<std::pair<std::string, std::string>> Gateways() {
  std::vector<std::pair<std::string, std::string>> result;  // interface, gateway
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway;
    fields >> iface >> destination >> gateway;
    // The kernel prints the address as a raw 32-bit number in network byte order, so no swap is
    // needed: on a little-endian machine "0100A8C0" lies in memory as C0 A8 00 01, which is
    // 192.168.0.1. Zero means a directly connected route.
    unsigned long raw = std::strtoul(gateway.c_str(), nullptr, 16);
    if (raw == 0) continue;
    in_addr address{static_cast<in_addr_t>(raw)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    result.emplace_back(iface, text);
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, destinationPrefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
    fields >> destination >> destinationPrefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flags >> iface;
    // The length test also protects the loop below, which cuts out 16 pairs of digits. An all-zero
    // next hop is a route without a gateway.
    if (nextHop.size() != 32 || nextHop == std::string(32, '0')) continue;
    in6_addr address{};
    for (int i = 0; i < 16; ++i) address.s6_addr[i] = static_cast<uint8_t>(std::stoul(nextHop.substr(i * 2, 2), nullptr, 16));
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    result.emplace_back(iface, text);
  }
  return result;
}

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

// Owned by the watcher and by the handlers that capture it. The pool is held by plain reference,
// so shared ownership does not extend the pool's life.
struct NetworkWatcher::State : std::enable_shared_from_this<State> {
  explicit State(IoPool& p) : pool(p), strand(asio::make_strand(p.Context())) {}

  IoPool& pool;
  asio::strand<asio::io_context::executor_type> strand;
  std::unique_ptr<asio::posix::stream_descriptor> netlink;  // strand only once started
  // Set before the strand has created the descriptor, so true does not yet prove that netlink is
  // non-null.
  std::atomic<bool> started{false};

  std::mutex mutex;  // guards listeners
  std::map<int, Listener> listeners;
  int nextId = 1;
  bool lastAvailable = false;  // strand only

  // Listeners are called from a copy with the mutex released, so a listener may subscribe or
  // unsubscribe without deadlocking. A listener added during the round first hears the next one.
  void Deliver(NetworkChange change) {
    std::vector<Listener> copy;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, listener] : listeners) copy.push_back(listener);
    }
    for (const auto& listener : copy) listener(change);
  }

  // Must run on the strand, which is what protects lastAvailable. When the last usable address
  // goes, both notifications are sent; when a second address joins a usable one, only the first
  // is.
  void AfterChange() {
    Deliver(NetworkChange::AddressChanged);
    bool available = NetworkWatcher::IsNetworkAvailable();
    if (available != lastAvailable) {
      lastAvailable = available;
      Deliver(NetworkChange::AvailabilityChanged);
    }
  }

  void Wait() {
    // A listener may have stopped the watcher during the delivery just before, leaving no
    // descriptor to wait on.
    if (!netlink) return;
    // One wait reports one readiness, so the handler arms the next after delivering. Its captured
    // pointer keeps the state alive; closing the descriptor ends the wait with an error, which
    // breaks the chain and lets go of the state.
    netlink->async_wait(asio::posix::descriptor_base::wait_read,
                        asio::bind_executor(strand, [self = shared_from_this()](const asio::error_code& ec) {
                          if (ec || !self->netlink) return;
                          if (self->Drain()) self->AfterChange();
                          self->Wait();
                        }));
  }

  // Reads every queued netlink message; true when one of them is a link or address change.
  bool Drain() {
    bool changed = false;
    alignas(nlmsghdr) char buffer[16 * 1024];
    for (;;) {
      ssize_t n = ::recv(netlink->native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) {
        // ENOBUFS: the kernel dropped messages for us; something changed for sure.
        if (errno == ENOBUFS) changed = true;
        if (errno == EINTR || errno == ENOBUFS) continue;
        // Normally EAGAIN: the queue is empty and the whole burst has been folded into one result.
        break;
      }
      if (n == 0) break;
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, static_cast<unsigned>(n));
           header = NLMSG_NEXT(header, n)) {
        switch (header->nlmsg_type) {
          case RTM_NEWLINK:
          case RTM_DELLINK:
          case RTM_NEWADDR:
          case RTM_DELADDR:
            changed = true;
            break;
          default:
            break;
        }
      }
    }
    return changed;
  }

  // Runs `job` on the strand and waits for it, except where waiting could deadlock (on a pool thread,
  // which the strand may need): there it is only queued.
  // Returns whether the job has run.
  bool RunOnStrand(std::function<void()> job) {
    // Waiting for the strand from within it would never end, and a stopped context would never run
    // a posted job, so both cases run it right here.
    if (strand.running_in_this_thread() || pool.Context().stopped()) {
      job();
      return true;
    }
    if (pool.InPool()) {
      asio::post(strand, std::move(job));
      return false;
    }
    // The posted lambda can capture by reference because this frame waits for its signal.
    std::promise<void> done;
    asio::post(strand, [&] {
      job();
      done.set_value();
    });
    done.get_future().wait();
    return true;
  }
};

NetworkWatcher::NetworkWatcher(IoPool& pool) : m_state(std::make_shared<State>(pool)) {}

// Clearing the listeners is needed besides Stop: an injected change still queued holds the state
// and would otherwise call them later.
NetworkWatcher::~NetworkWatcher() {
  Stop();
  {
    std::lock_guard lock(m_state->mutex);
    m_state->listeners.clear();
  }
  // A delivery already under way holds copies of the listeners: let it finish before they go.
  m_state->RunOnStrand([] {});
}

bool NetworkWatcher::Start(std::string* error) {
  if (m_state->started.load()) return true;
  // Created on the calling thread, so the subscription belongs to that thread's network namespace.
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    if (error) *error = std::string("netlink socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = std::string("netlink bind: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The baseline for the first comparison. Without it the default false would make the first
  // kernel message on a connected machine look like a flip.
  bool available = IsNetworkAvailable();
  auto state = m_state;
  // Shared and not captured by reference, because on a pool thread the job may run after Start has
  // returned.
  auto failure = std::make_shared<std::string>();
  // Set before the job is handed over, so that the job's own reset on failure comes last and is
  // not overwritten.
  state->started = true;
  bool ran = state->RunOnStrand([state, fd, available, failure] {
    try {
      // Once constructed, the descriptor owns fd and closes it; until then the job has to.
      state->netlink = std::make_unique<asio::posix::stream_descriptor>(state->pool.Context(), fd);
    } catch (const std::exception& e) {
      ::close(fd);
      *failure = std::string("netlink watch: ") + e.what();
      state->started = false;
      return;
    }
    state->lastAvailable = available;
    state->Wait();
  });
  // Only queued (called on a pool thread): a failure shows later as Started() == false.
  bool ok = !ran || failure->empty();
  if (!ok && error) *error = *failure;
  return ok;
}

void NetworkWatcher::Stop() {
  auto state = m_state;
  // The exchange lets one caller do the closing and turns repeated calls into no-ops.
  if (!state->started.exchange(false)) return;
  state->RunOnStrand([state] {
    if (state->netlink) {
      asio::error_code ec;
      // Closing cancels the pending wait, whose handler then sees an error and does not arm
      // another.
      state->netlink->close(ec);
      state->netlink.reset();
    }
  });
}

bool NetworkWatcher::Started() const { return m_state->started.load(); }

// Ids count up from 1 and are not reused after a removal, so a stale id does not hit a newer
// listener.
int NetworkWatcher::Subscribe(Listener listener) {
  std::lock_guard lock(m_state->mutex);
  int id = m_state->nextId++;
  m_state->listeners.emplace(id, std::move(listener));
  return id;
}

// An unknown id is ignored. On a pool thread outside the strand the empty job is merely queued, so
// there the call does not wait for a delivery under way.
void NetworkWatcher::Unsubscribe(int id) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->listeners.erase(id);
  }
  // A delivery already under way took a copy; let it finish so the listener is not called after this.
  m_state->RunOnStrand([] {});
}

// Posted even when called on the strand, so a listener can inject a change without recursion. The
// remembered availability is not touched.
void NetworkWatcher::InjectChange(NetworkChange change) {
  asio::post(m_state->strand, [state = m_state, change] { state->Deliver(change); });
}

// getifaddrs lists one entry per address, so entries are merged by name: a packet, an IPv4 and an
// IPv6 entry for eth0 become one adapter with two addresses. Failure gives an empty list.
std::vector<NetworkInterfaceInfo> NetworkWatcher::GetInterfaces() {
  std::vector<NetworkInterfaceInfo> result;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return result;
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
  // The reference is good until the next push_back, so it must not be kept beyond one loop pass.
  auto find = [&](const char* name) -> NetworkInterfaceInfo& {
    for (auto& info : result)
      if (info.name == name) return info;
    NetworkInterfaceInfo info;
    info.name = name;
    info.index = static_cast<int>(if_nametoindex(name));
    result.push_back(std::move(info));
    return result.back();
  };
  for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    NetworkInterfaceInfo& info = find(entry->ifa_name);
    info.up = (entry->ifa_flags & IFF_UP) != 0;
    info.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    info.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // An interface without an address still appears in the result, with the flags recorded above.
    if (!entry->ifa_addr) continue;
    int family = entry->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) {
      info.addresses.push_back({AddressText(entry->ifa_addr), family == AF_INET6, PrefixLength(entry->ifa_netmask)});
    } else if (family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      std::string mac;
      for (int i = 0; i < link->sll_halen; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i ? ":%02X" : "%02X", link->sll_addr[i]);
        mac += part;
      }
      // Loopback reports 00:00:00:00:00:00; such an address counts as none and mac stays empty.
      if (mac.find_first_not_of("0:") != std::string::npos) info.mac = mac;
      // Link counters come with the AF_PACKET entry; for the IP entries ifa_data has no such
      // meaning.
      if (const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data)) {
        info.stats.bytesReceived = stats->rx_bytes;
        info.stats.bytesSent = stats->tx_bytes;
        info.stats.incomingDiscarded = stats->rx_dropped;
        info.stats.outgoingDiscarded = stats->tx_dropped;
        info.stats.incomingErrors = stats->rx_errors;
        info.stats.outgoingErrors = stats->tx_errors;
        info.stats.incomingUnknownProtocol = stats->rx_nohandler;
      }
    }
  }
  auto gateways = Gateways();
  for (auto& info : result) {
    info.type = InterfaceType(info.name, info.loopback);
    info.operState = OperState(ReadSysfs(info.name, "operstate"));
    int64_t mbps = ReadSysfsNumber(info.name, "speed", -1);
    // The kernel gives megabits per second: 1000 becomes 1000000000. A missing, zero or negative
    // value becomes -1.
    info.speedBitsPerSec = mbps > 0 ? mbps * 1000000 : -1;
    info.mtu = static_cast<int>(ReadSysfsNumber(info.name, "mtu", 0));
    for (const auto& [iface, gateway] : gateways)
      if (iface == info.name) info.gateways.push_back(gateway);
  }
  return result;
}

// Private addresses count too, so true does not promise that the internet can be reached.
bool NetworkWatcher::IsNetworkAvailable() {
  for (const auto& info : GetInterfaces()) {
    if (info.loopback || !info.up || !info.running) continue;
    for (const auto& address : info.addresses) {
      // An IPv6 link-local address alone does not reach anything beyond the link.
      if (address.ipv6 && address.ip.starts_with("fe80:")) continue;
      return true;
    }
  }
  return false;
}

std::string NetworkWatcher::HostName() {
  char name[256] = {};
  // The last byte is held back so the name stays terminated even if it was cut.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> NetworkWatcher::DnsServers() {
  std::vector<std::string> servers;
  std::ifstream in("/etc/resolv.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string keyword, address;
    fields >> keyword >> address;
    // The keyword must be the first word, which skips commented lines. File order and duplicates
    // are kept.
    if (keyword == "nameserver" && !address.empty()) servers.push_back(address);
  }
  return servers;
}

}  // namespace io
