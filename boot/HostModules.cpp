#include "boot/HostModules.h"

#include "boot/BootExports.h"
#include "boot/DeviceScreen.h"
#include "boot/SupportDeskLink.h"

#include "content/ContentModule.h"
#include "db/SQLiteDatabase.h"
#include "lua/ExportList.h"
#include "net/NetModule.h"
#include "platform/engine/Loop.h"
#include "protect/ProtectSettings.h"
#include "sdk/SdkModule.h"

namespace boot {
namespace {

HostModule EngineModule() {
  return {
      .name = "engine",
      // Before any scene: the first screens lay out for the profile's device. A refused
      // profile is logged and the run goes on with the default screen.
      .start =
          [](HostContext&, std::string*) {
            ApplyDeviceScreen();
            return true;
          },
      .shutdown =
          [](HostContext& host, std::string* error) {
            // The engine saved the prefs at quit; a save that failed there loses the player's
            // changes, so the run must not report success.
            if (host.loop().prefsSaved()) return true;
            *error = "player prefs could not be saved at quit";
            return false;
          },
  };
}

HostModule ProtectModule() {
  return {
      .name = "protect",
      .settings = {{ProtectSettings::kCryptKeyName, "scrambler key of content and files; default database password", true},
                   {ProtectSettings::kDesKeyName, "key of the dictionary text cipher (8 digits)", true},
                   {ProtectSettings::kDesSBoxName, "substitution boxes of the dictionary text cipher", true},
                   {ProtectSettings::kBase32AlphabetName, "the 32 symbols of base-32 codes", true}},
  };
}

HostModule DbModule() {
  return {
      .name = "db",
      .settings = {{SQLiteHelper::SQLiteDatabase::kPasswordSettingName, "password of the local database", true}},
  };
}

HostModule LuaModule() {
  return {
      .name = "lua",
      .settings = {{"LUA_MEMORY_LIMIT_MB", "memory cap of the Lua environment in MB (0: none)"},
                   {"LUA_GC_STEP_KB", "collector step per frame in KB (0: one basic step)"},
                   {"LUA_SCRIPT_TIME_LIMIT", "seconds one host call into the scripts may run (0: no limit)"},
                   {"LUA_DEVELOPMENT", "the whole debug library for scripts (a developer's machine only)"},
                   {"LUA_GETENV_ALLOW", "environment variables os.getenv may answer"}},
      // Every row of the export list (lua/ExportList.cpp: this folder's rows and each
      // subsystem's Register<Name>Exports), so scripts see the same classes under every host.
      .exports = &lua::AddExportRows,
  };
}

// Rows of the classes in boot/ itself, which the export list in lua/ cannot see; and the links
// between product folders that do not see each other (the language model and the support desk).
HostModule AppModule() {
  return {.name = "app",
          .exports = &RegisterBootExports,
          .start =
              [](HostContext&, std::string*) {
                LinkSupportDeskToLanguage();
                return true;
              },
          .shutdown =
              [](HostContext&, std::string*) {
                UnlinkSupportDeskFromLanguage();
                return true;
              }};
}

}  // namespace

std::vector<HostModule> StandardModules() {
  std::vector<HostModule> modules;
  // One line per subsystem, bottom-up; shutdown steps run in the reverse order.
  modules.push_back(EngineModule());
  modules.push_back(ProtectModule());
  modules.push_back(DbModule());
  modules.push_back(net::NetModule());
  modules.push_back(Tandem::SdkModule());
  modules.push_back(content::ContentModule());
  modules.push_back(LuaModule());
  modules.push_back(AppModule());
  return modules;
}

}  // namespace boot
