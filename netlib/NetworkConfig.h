// The network environment probe: the device's host name, local IPv4 addresses and every adapter
// with its addresses, gateways, DNS servers and counters, as one JSON text (escaped texts, fixed
// member order, no spaces). Built on the calling thread from the platform's snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/io/Interfaces.h"

namespace NetLib {

class JsonDump {
 public:
  virtual ~JsonDump() = default;
  virtual std::string ToJson() const = 0;
};

class CIPv4InterfaceStatistics final : public JsonDump {
 public:
  explicit CIPv4InterfaceStatistics(const io::InterfaceStatistics& s) : Stats(s) {}
  io::InterfaceStatistics Stats;
  std::string ToJson() const override;
};

class CIPInterfaceProperties final : public JsonDump {
 public:
  CIPInterfaceProperties(const io::NetworkInterfaceInfo& info, const std::vector<std::string>& dns);
  std::vector<io::InterfaceAddress> Address;
  std::vector<std::string> Gateway, DNS;
  std::string ToJson() const override;
};

class CNetworkInterface final : public JsonDump {
 public:
  CNetworkInterface(const io::NetworkInterfaceInfo& info, const std::vector<std::string>& dns);
  std::string Name, Id, NetworkInterfaceType, OperationalStatus, Speed, Description, MAC, IsReceiveOnly;
  CIPInterfaceProperties IPProperties;
  CIPv4InterfaceStatistics IPv4Statistics;
  std::string ToJson() const override;
  // "54.0Mbps" for 54 000 000 bit/s: whole megabits, then ".0".
  static std::string SpeedText(int64_t bitsPerSec);
};

class NetworkConfig final : public JsonDump {
 public:
  explicit NetworkConfig(const io::NetworkSnapshot& snapshot);
  std::string HostName;
  std::vector<std::string> DnsIps;
  std::vector<CNetworkInterface> Adapters;
  std::string ToJson() const override;
};

}  // namespace NetLib
