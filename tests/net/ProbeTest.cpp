// The network environment probe over a fake platform snapshot: member order, speeds, empty
// lists, escaping, and reachability.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "netlib/NetworkClient.h"
#include "netlib/NetworkConfig.h"
#include "platform/io/Interfaces.h"

using namespace NetLib;

namespace {
// Builds an adapter that is up, with one IPv4 and one IPv6 address and a gateway. Only the name
// and speed vary, so the expected JSON can spell out the rest; the index 2, for example, comes
// back as the text "Id":"2".
io::NetworkInterfaceInfo Adapter(std::string name, int64_t speed) {
  io::NetworkInterfaceInfo a;
  a.name = std::move(name);
  a.index = 2;
  a.type = "Ethernet";
  a.operState = "Up";
  a.speedBitsPerSec = speed;
  a.mac = "02:00:00:00:00:01";
  a.up = a.running = true;
  // The flag marks IPv6: false is written as Family InterNetwork and true as InterNetworkV6.
  a.addresses = {{"10.0.0.2", false, 24}, {"fe80::1", true, 64}};
  a.gateways = {"10.0.0.1"};
  a.stats.bytesReceived = 1234;
  return a;
}
// Installs a fake provider for the life of the scope. The provider is set globally, so the scope
// must still be alive when the probe runs, and the destructor takes the fake out again so that the
// next test does not read this snapshot.
struct ProviderScope {
  explicit ProviderScope(io::NetworkSnapshot s) : fake(std::make_shared<io::FakeInterfaceProvider>(std::move(s))) {
    io::SetInterfaceProvider(fake);
  }
  ~ProviderScope() { io::SetInterfaceProvider(nullptr); }
  std::shared_ptr<io::FakeInterfaceProvider> fake;
};
}  // namespace

TEST(ProbeTest, JsonShapeFollowsTheSnapshot) {
  io::NetworkSnapshot s;
  s.hostName = "phone\"1\"";
  // The IPv6 address is there to be left out: LocalAddress below lists just 10.0.0.2.
  s.hostAddresses = {"10.0.0.2", "fe80::1"};
  s.adapters = {Adapter("eth0", 54000000)};
  s.dnsServers = {"10.0.0.53"};
  ProviderScope scope(s);
  const std::string json = NetworkClient::GetNetworkConfig();
  // Proves the JSON is compact. This works only while no text in the snapshot holds a space.
  EXPECT_EQ(json.find(' '), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix check. The statistics
  // after BytesSent are not compared; the parse below covers their syntax.
  EXPECT_EQ(json.rfind(R"({"HostName":"phone\"1\"","LocalAddress":["10.0.0.2"],"NetworkInterface":[{"Name":"eth0","Id":"2",)"
                       R"("NetworkInterfaceType":"Ethernet","OperationalStatus":"Up","Speed":"54.0Mbps","Description":"eth0",)"
                       R"("MAC":"02:00:00:00:00:01","IsReceiveOnly":"False","IPProperties":{"Address":[{"IP":"10.0.0.2",)"
                       R"("Family":"InterNetwork"},{"IP":"fe80::1","Family":"InterNetworkV6"}],"Gateway":["10.0.0.1"],)"
                       R"("DNS":["10.0.0.53"]},"IPv4Statistics":{"BytesReceived":1234,"BytesSent":0,)",
                       0),
            0u)
      << json;
  rapidjson::Document d;
  d.Parse(json.c_str());
  ASSERT_FALSE(d.HasParseError()) << json;
  EXPECT_EQ(io::ReachabilityOf(s), io::Reachability::ViaLocalArea);
}

TEST(ProbeTest, SpeedsAndEmptyDevices) {
  struct Case {
    int64_t bits;
    const char* text;
  };
  // Speeds are cut to whole megabits, not rounded: 1500000 gives 1.0 and 999999 gives 0.0. A
  // negative speed also reads as 0.0.
  for (const Case& c : std::vector<Case>{{54000000, "54.0Mbps"}, {1500000, "1.0Mbps"}, {999999, "0.0Mbps"}, {-1, "0.0Mbps"},
                                         {10000000000, "10000.0Mbps"}}) {
    EXPECT_EQ(CNetworkInterface::SpeedText(c.bits), c.text) << c.bits;
  }
  // The one host address is IPv6 and there are no adapters, so both lists must come out as empty
  // arrays and not be missing.
  ProviderScope scope(io::NetworkSnapshot{"h", {"::1"}, {}, {}});
  EXPECT_EQ(NetworkClient::GetNetworkConfig(), R"({"HostName":"h","LocalAddress":[],"NetworkInterface":[]})");
  EXPECT_EQ(io::GetReachability(), io::Reachability::NotReachable);
  io::NetworkSnapshot cell;
  // Adapter gives this one the type "Ethernet" as well, so the type cannot be what tells a carrier
  // link from eth0 above.
  cell.adapters = {Adapter("rmnet0", 0)};
  EXPECT_EQ(io::ReachabilityOf(cell), io::Reachability::ViaCarrier);
}
