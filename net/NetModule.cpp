#include "net/NetModule.h"

#include <memory>

#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "net/NetLibExtend.h"
#include "net/NetLibManager.h"
#include "net/ServerTable.h"
#include "net/UdpMessageId.h"

namespace net {

boot::HostModule NetModule() {
  // Shared by this module's steps only, so a second host in the same process starts clean.
  auto manager = std::make_shared<std::shared_ptr<NetLibManager>>();
  return {
      .name = "net",
      .settings = {{"NET_MANAGER", "start the network manager for scripts (true/false, default false)"},
                   {ServerTable::kSettingKey, "the server table: JSON text or the path of a JSON file"},
                   {UdpMessageId::kSettingKey, "where UDP datagrams carry the message id: OFFSET:BYTES:le|be (default: none)"}},
      .start =
          [manager](boot::HostContext&, std::string* error) {
            // Off by default: a run that never talks to a server starts no network thread.
            if (!Settings::Instance().GetBool("NET_MANAGER", false)) return true;
            // A table that was given but cannot be used stops the start: falling back to the
            // built-in table would send the game's traffic to hosts nobody chose.
            std::optional<ServerTable> table = ServerTable::Load(error);
            if (!table) return false;
            std::optional<NetLib::NetworkClient::ParseMessageIdFn> parseId = UdpMessageId::Load(error);
            if (!parseId) return false;
            // Script download and upload paths resolve inside this host's writable directory.
            const std::filesystem::path writable = PathHelper::GetWritablePath();
            NetLibExtend::SetFileRoots({{writable, true}}, writable);
            NetLibManagerOptions options;
            options.table = std::move(*table);
            options.parseMessageId = std::move(*parseId);
            options.testMode = Settings::Instance().GetBool("IS_TEST_MODE", false);
            *manager = NetLibManager::Create(std::move(options));
            if (*manager) return true;
            *error = "the network manager did not start (see the log)";
            return false;
          },
      .drain =
          [manager](boot::HostContext&) {
            if (*manager) (*manager)->Update();
          },
      .shutdown =
          [manager](boot::HostContext&, std::string*) {
            // Requests still running end with Abort; no script sees them (LuaDestroy ran).
            if (*manager) (*manager)->Destroy();
            manager->reset();
            return true;
          },
  };
}

}  // namespace net
