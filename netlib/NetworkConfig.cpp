#include "netlib/NetworkConfig.h"

#include "netlib/NetworkClient.h"
#include "netlib/RecordJson.h"

namespace NetLib {

namespace {
void Key(std::string& out, std::string_view name) {
  if (out.back() != '{' && out.back() != '[') out.push_back(',');
  AppendJsonString(out, name);
  out.push_back(':');
}
void Text(std::string& out, std::string_view name, std::string_view value) {
  Key(out, name);
  AppendJsonString(out, value);
}
void Number(std::string& out, std::string_view name, int64_t value) {
  Key(out, name);
  out.append(std::to_string(value));
}
void TextList(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    AppendJsonString(out, items[i]);
  }
  out.push_back(']');
}
bool IsIpv4(const std::string& ip) { return ip.find(':') == std::string::npos && ip.find('.') != std::string::npos; }
}  // namespace

std::string CIPv4InterfaceStatistics::ToJson() const {
  std::string out = "{";
  Number(out, "BytesReceived", Stats.bytesReceived);
  Number(out, "BytesSent", Stats.bytesSent);
  Number(out, "IncomingPacketsDiscarded", Stats.incomingDiscarded);
  Number(out, "OutgoingPacketsDiscarded", Stats.outgoingDiscarded);
  Number(out, "IncomingPacketsWithErrors", Stats.incomingErrors);
  Number(out, "OutgoingPacketsWithErrors", Stats.outgoingErrors);
  Number(out, "IncomingUnknownProtocolPackets", Stats.incomingUnknownProtocol);
  out.push_back('}');
  return out;
}

CIPInterfaceProperties::CIPInterfaceProperties(const io::NetworkInterfaceInfo& info, const std::vector<std::string>& dns)
    : Address(info.addresses), Gateway(info.gateways), DNS(info.loopback ? std::vector<std::string>{} : dns) {}

std::string CIPInterfaceProperties::ToJson() const {
  std::string out = "{";
  Key(out, "Address");
  out.push_back('[');
  for (size_t i = 0; i < Address.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('{');
    Text(out, "IP", Address[i].ip);
    Text(out, "Family", Address[i].ipv6 ? "InterNetworkV6" : "InterNetwork");
    out.push_back('}');
  }
  out.push_back(']');
  Key(out, "Gateway");
  TextList(out, Gateway);
  Key(out, "DNS");
  TextList(out, DNS);
  out.push_back('}');
  return out;
}

std::string CNetworkInterface::SpeedText(int64_t bitsPerSec) {
  const int64_t mbps = bitsPerSec > 0 ? bitsPerSec / 1000000 : 0;
  return std::to_string(mbps) + ".0Mbps";
}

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
  Text(out, "Name", Name);
  Text(out, "Id", Id);
  Text(out, "NetworkInterfaceType", NetworkInterfaceType);
  Text(out, "OperationalStatus", OperationalStatus);
  Text(out, "Speed", Speed);
  Text(out, "Description", Description);
  Text(out, "MAC", MAC);
  Text(out, "IsReceiveOnly", IsReceiveOnly);
  Key(out, "IPProperties");
  out.append(IPProperties.ToJson());
  Key(out, "IPv4Statistics");
  out.append(IPv4Statistics.ToJson());
  out.push_back('}');
  return out;
}

NetworkConfig::NetworkConfig(const io::NetworkSnapshot& s) : HostName(s.hostName), DnsIps(s.hostAddresses) {
  for (const auto& a : s.adapters) Adapters.emplace_back(a, s.dnsServers);
}

std::string NetworkConfig::ToJson() const {
  std::string out = "{";
  Text(out, "HostName", HostName);
  Key(out, "LocalAddress");
  std::vector<std::string> v4;
  for (const auto& ip : DnsIps) {
    if (IsIpv4(ip)) v4.push_back(ip);
  }
  TextList(out, v4);
  Key(out, "NetworkInterface");
  out.push_back('[');
  for (size_t i = 0; i < Adapters.size(); ++i) {
    if (i) out.push_back(',');
    out.append(Adapters[i].ToJson());
  }
  out.push_back(']');
  out.push_back('}');
  return out;
}

std::string NetworkClient::GetNetworkConfig() {
  return NetworkConfig(io::CurrentInterfaceProvider()->Snapshot()).ToJson();
}

}  // namespace NetLib
