/*
 * Turns a snapshot of the platform's network state into one JSON text. GetNetworkConfig takes the
 * snapshot and builds a NetworkConfig from it, which copies what it needs into one object per
 * adapter, with nested objects for properties and counters. ToJson on the outermost object then
 * calls ToJson on the inner ones and joins their texts. The objects keep no link to the snapshot,
 * and none is kept between calls.
 */
#include "netlib/NetworkConfig.h"

#include "netlib/NetworkClient.h"
#include "netlib/RecordJson.h"

namespace NetLib {

namespace {
bool IsIpv4(const std::string& ip) { return ip.find(':') == std::string::npos && ip.find('.') != std::string::npos; }
}  // namespace

std::string CIPv4InterfaceStatistics::ToJson() const {
  std::string out = "{";
  AppendJsonMember(out, "BytesReceived", Stats.bytesReceived);
  AppendJsonMember(out, "BytesSent", Stats.bytesSent);
  AppendJsonMember(out, "IncomingPacketsDiscarded", Stats.incomingDiscarded);
  AppendJsonMember(out, "OutgoingPacketsDiscarded", Stats.outgoingDiscarded);
  AppendJsonMember(out, "IncomingPacketsWithErrors", Stats.incomingErrors);
  AppendJsonMember(out, "OutgoingPacketsWithErrors", Stats.outgoingErrors);
  AppendJsonMember(out, "IncomingUnknownProtocolPackets", Stats.incomingUnknownProtocol);
  out.push_back('}');
  return out;
}

// The DNS list is the device's, not the adapter's own, so each adapter shows the same servers;
// only loopback shows none.
CIPInterfaceProperties::CIPInterfaceProperties(const io::NetworkInterfaceInfo& info, const std::vector<std::string>& dns)
    : Address(info.addresses), Gateway(info.gateways), DNS(info.loopback ? std::vector<std::string>{} : dns) {}

std::string CIPInterfaceProperties::ToJson() const {
  std::string out = "{";
  AppendJsonKey(out, "Address");
  out.push_back('[');
  for (size_t i = 0; i < Address.size(); ++i) {
    // Array elements are separated by hand, with no comma before the first. Commas between members
    // are left to the append helpers.
    if (i) out.push_back(',');
    out.push_back('{');
    AppendJsonMember(out, "IP", Address[i].ip);
    AppendJsonMember(out, "Family", Address[i].ipv6 ? "InterNetworkV6" : "InterNetwork");
    out.push_back('}');
  }
  out.push_back(']');
  AppendJsonKey(out, "Gateway");
  AppendJsonTextList(out, Gateway);
  AppendJsonKey(out, "DNS");
  AppendJsonTextList(out, DNS);
  out.push_back('}');
  return out;
}

// The division drops the rest: 1 500 000 bit/s gives "1.0Mbps" and 999 999 gives "0.0Mbps". Zero
// and negative speeds also give "0.0Mbps".
std::string CNetworkInterface::SpeedText(int64_t bitsPerSec) {
  const int64_t mbps = bitsPerSec > 0 ? bitsPerSec / 1000000 : 0;
  return std::to_string(mbps) + ".0Mbps";
}

// The snapshot has no separate description, so the name is used for both. IsReceiveOnly is a fixed
// text, not a measured value.
CNetworkInterface::CNetworkInterface(const io::NetworkInterfaceInfo& info, const std::vector<std::string>& dns)
    : Name(info.name),
      Id(std::to_string(info.index)),
      NetworkInterfaceType(info.type),
      OperationalStatus(info.operState),
      Speed(SpeedText(info.speedBitsPerSec)),
      Description(info.name),
      MAC(info.mac),
      IsReceiveOnly("False"),
      IPProperties(info, dns),
      IPv4Statistics(info.stats) {}

std::string CNetworkInterface::ToJson() const {
  std::string out = "{";
  AppendJsonMember(out, "Name", Name);
  AppendJsonMember(out, "Id", Id);
  AppendJsonMember(out, "NetworkInterfaceType", NetworkInterfaceType);
  AppendJsonMember(out, "OperationalStatus", OperationalStatus);
  AppendJsonMember(out, "Speed", Speed);
  AppendJsonMember(out, "Description", Description);
  AppendJsonMember(out, "MAC", MAC);
  AppendJsonMember(out, "IsReceiveOnly", IsReceiveOnly);
  AppendJsonKey(out, "IPProperties");
  // Added as raw text: it is already JSON, and passing it as a text member would quote and escape
  // it.
  out.append(IPProperties.ToJson());
  AppendJsonKey(out, "IPv4Statistics");
  out.append(IPv4Statistics.ToJson());
  out.push_back('}');
  return out;
}

NetworkConfig::NetworkConfig(const io::NetworkSnapshot& s) : HostName(s.hostName), DnsIps(s.hostAddresses) {
  for (const auto& a : s.adapters) Adapters.emplace_back(a, s.dnsServers);
}

std::string NetworkConfig::ToJson() const {
  std::string out = "{";
  AppendJsonMember(out, "HostName", HostName);
  AppendJsonKey(out, "LocalAddress");
  // Only this list is limited to IPv4; DnsIps keeps all host addresses, and the adapters below
  // still list their IPv6 ones.
  std::vector<std::string> v4;
  for (const auto& ip : DnsIps) {
    if (IsIpv4(ip)) v4.push_back(ip);
  }
  AppendJsonTextList(out, v4);
  AppendJsonKey(out, "NetworkInterface");
  out.push_back('[');
  for (size_t i = 0; i < Adapters.size(); ++i) {
    if (i) out.push_back(',');
    out.append(Adapters[i].ToJson());
  }
  out.push_back(']');
  out.push_back('}');
  return out;
}

// Takes a new snapshot on each call and uses no member of the client, so it does not depend on the
// network thread.
std::string NetworkClient::GetNetworkConfig() {
  return NetworkConfig(io::CurrentInterfaceProvider()->Snapshot()).ToJson();
}

}  // namespace NetLib
