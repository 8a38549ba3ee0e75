// Feeds arbitrary bytes to the server-table setting's parser, then loads what it accepts into a
// channel table the way the network manager does (both columns, the pings): nothing may crash,
// and every cap (services, URLs per service, expanded test URLs, endpoints) must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/ServerTable.h"
#include "netlib/DnsCache.h"
#include "platform/engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto table = net::ServerTable::Parse(input, &error);
  if (!table) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (table->services.size() > 64 || table->pings.size() > 64) std::abort();
  // The selected test server is a stored preference: try the table's own and a long one.
  const std::string names[] = {table->defaultTestServer, std::string(300, 'n')};
  for (bool testMode : {false, true}) {
    NetLib::DnsCache cache;
    size_t configsLoaded = 0;
    for (const net::ServerEntry& e : table->services) {
      if (e.mirrors.size() > 64 || e.test.size() > 64) std::abort();
      std::vector<std::string> configs = table->ConfigsFor(e, testMode, names[testMode ? 1 : 0]);
      for (const std::string& url : configs)
        if (testMode && url.size() > net::ServerTable::kMaxExpandedUrlBytes) std::abort();
      std::vector<NetLib::WorkingMode> modes(configs.size(), NetLib::WorkingMode::Basic);
      NetLib::ChannelInfo* info = cache.TryAddChannel(e.url, configs, modes);
      if (info == nullptr) std::abort();
      if (info->EndpointsMade() > NetLib::ChannelInfo::kMaxEndpoints) std::abort();
      // With no lookup service and Basic mirrors, every endpoint is one of the config URLs (or
      // the logical host itself); services may share a channel.
      configsLoaded += configs.size() + 1;
      if (info->Channels.size() > configsLoaded) std::abort();
    }
    if (!testMode)
      for (const net::PingTarget& p : table->pings)
        if (cache.TryAddChannel(p.url) == nullptr) std::abort();
  }
  return 0;
}
