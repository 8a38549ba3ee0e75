// Placeholder until the netlink watcher lands.
#include "platform/io/NetworkWatcher.h"

namespace io {

// Fulfils the watcher's interface without observing anything: Start refuses with a reason,
// listeners are discarded and queries come back empty, except that the network counts as
// available. It defines the same members as the netlink implementation, so a program can link just
// one.
struct NetworkWatcher::State {};
NetworkWatcher::NetworkWatcher(IoPool&) : m_state(std::make_shared<State>()) {}
NetworkWatcher::~NetworkWatcher() = default;
bool NetworkWatcher::Start(std::string* error) { if (error) *error = "not implemented yet"; return false; }
void NetworkWatcher::Stop() {}
bool NetworkWatcher::Started() const { return false; }
int NetworkWatcher::Subscribe(Listener) { return 0; }
void NetworkWatcher::Unsubscribe(int) {}
void NetworkWatcher::InjectChange(NetworkChange) {}
std::vector<NetworkInterfaceInfo> NetworkWatcher::GetInterfaces() { return {}; }
bool NetworkWatcher::IsNetworkAvailable() { return true; }
std::string NetworkWatcher::HostName() { return {}; }
std::vector<std::string> NetworkWatcher::DnsServers() { return {}; }

}  // namespace io
