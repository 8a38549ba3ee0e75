// The Host: modules in order (start, per-frame drain, shutdown after the engine's, in reverse),
// one script registry built from the modules' rows, the settings keys they declare, failed
// shutdown steps and signals deciding the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "boot/EntryScript.h"
#include "boot/Host.h"
#include "lua/ExportList.h"
#include "platform/engine/Component.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/ClassBinding.h"
#include "tests/support/host/HostFixture.h"

namespace {

using gorse::test::HostFixture;
using testing::ElementsAre;

// The ordered event list shared by module hooks and engine components, so that one comparison can
// check the order across both.
struct Journal {
  std::vector<std::string> events;
};
// AddComponent creates QuitWatcher without arguments, so the watcher finds the journal through
// this pointer. A test must set it before the engine shuts down and clear it before its local
// journal goes away.
Journal* g_journal = nullptr;

// Tells the journal when the engine's shutdown reaches it.
class QuitWatcher : public engine::Component {
 protected:
  void OnApplicationQuit() override { g_journal->events.push_back("engine: quit"); }
  void OnDestroy() override { g_journal->events.push_back("engine: destroy"); }
};

// Builds a module whose three hooks only write to the journal. The journal is captured by
// reference and must outlive the host, while the name is copied into each lambda so the hooks do
// not depend on the caller's view.
boot::HostModule Recording(std::string_view name, Journal& journal) {
  std::string n(name);
  return {
      .name = name,
      .start =
          [&journal, n](boot::HostContext&, std::string*) {
            journal.events.push_back("start " + n);
            return true;
          },
      .drain = [&journal, n](boot::HostContext&) { journal.events.push_back("drain " + n); },
      .shutdown =
          [&journal, n](boot::HostContext&, std::string*) {
            journal.events.push_back("shutdown " + n);
            return true;
          },
  };
}

TEST(Host, ModulesStartDrainEveryFrameAndShutDownInReverseAfterTheEngine) {
  Journal journal;
  g_journal = &journal;
  {
    // The fixture lives in an inner block so that it is destroyed before the journal is compared.
    // Any extra shutdown event from its destructor would therefore show up in the list too.
    HostFixture fixture({Recording("a", journal), Recording("b", journal)});
    fixture.engine().CreateObject("watcher")->AddComponent<QuitWatcher>();
    EXPECT_EQ(fixture.Frames(2), 2);
    EXPECT_TRUE(fixture.host().Shutdown());
    EXPECT_TRUE(fixture.host().Shutdown()) << "once; a second call reports the same";
  }
  // Draining runs through all modules within a frame before the next frame begins, so two frames
  // give a, b, a, b. The modules shut down as b, a, after the engine's quit and destroy, so the
  // hooks run once the watcher is already gone.
  EXPECT_THAT(journal.events, ElementsAre("start a", "start b", "drain a", "drain b", "drain a", "drain b",
                                          "engine: quit", "engine: destroy", "shutdown b", "shutdown a"));
  g_journal = nullptr;
}

struct Probe {
  static int Seven() { return 7; }
};
// Adds a class through a module's exports hook, the same route the test's extra module uses to put
// HostProbe beside the standard classes.
void RegisterProbe(script::Registry& r) { r.Add(script::ClassBinding<Probe>("HostProbe").Static("Seven", &Probe::Seven)); }

// The eight lifecycle functions with empty bodies. A test appends its own statements, which then
// run at the top level when the chunk is loaded.
constexpr const char* kLifecycle = R"(
  function Awake() end function Start() end function LuaUpdate(dt) end function LuaFixedUpdate() end
  function LuaLateUpdate() end function LuaOnApplicationPause(p) end function LuaOnApplicationFocus(f) end
  function LuaDestroy() end
)";

TEST(Host, OneRegistryFromEveryModulesRowsReachesTheScripts) {
  std::vector<boot::HostModule> modules = boot::StandardModules();
  modules.push_back({.name = "probe", .exports = &RegisterProbe});
  HostFixture fixture(std::move(modules));
  std::vector<std::string> names = fixture.host().exports().Names();
  for (const char* expected : {"HostProbe", "Crypt", "PathHelper", "SQLiteHelper.SQLiteDatabase", "LuaEventTrigger"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  // Every row of the export list reaches the host's scripts: a row added there needs no second line.
  for (const std::string& name : lua::ExportList().Names())
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // A name in the registry does not prove that scripts can use it, so this calls HostProbe from
  // Lua. A failing assert raises a Lua error, which the checks on started() and errors() are there
  // to catch.
  boot::EntryScript entry(fixture.host(), "probe",
                          std::string(kLifecycle) + "assert(HostProbe.Seven() == 7) assert(Crypt and PathHelper)", {});
  EXPECT_TRUE(entry.started());
  EXPECT_EQ(entry.errors(), 0u) << testing::PrintToString(fixture.errors());
}

TEST(Host, StandardModulesDeclareEverySettingsKeyOnce) {
  // Both sets span all modules, so a key declared by two different modules is caught as well as
  // one repeated within a module: the second insert returns false.
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> secrets;
  for (const boot::HostModule& module : boot::StandardModules()) {
    for (const boot::SettingKey& key : module.settings) {
      EXPECT_TRUE(seen.insert(std::string(key.name)).second) << "declared twice: " << key.name;
      EXPECT_FALSE(key.about.empty()) << key.name;
      if (key.secret) secrets.insert(std::string(key.name));
    }
  }
  // Only a subset is required here, so a new ordinary key needs no change to this list.
  for (const char* key : {"CRYPT_KEY", "DES_KEY", "DES_SBOX", "BASE32_ALPHABET", "DB_PASSWORD", "LUA_MEMORY_LIMIT_MB",
                          "LUA_GC_STEP_KB", "LUA_SCRIPT_TIME_LIMIT", "LUA_DEVELOPMENT", "LUA_GETENV_ALLOW"})
    EXPECT_TRUE(seen.count(key)) << key;
  // The secret keys are compared as a whole set. Adding a secret key, or dropping the secret flag
  // from an existing one, fails until this list is changed on purpose.
  EXPECT_EQ(secrets, (std::set<std::string, std::less<>>{"ADS_APP_KEY", "ATTRIBUTION_APP_SECRET", "ATTRIBUTION_APP_TOKEN",
                                                          "BASE32_ALPHABET", "CRYPT_KEY", "DB_PASSWORD", "DES_KEY",
                                                          "DES_SBOX"}));
}

TEST(Host, AFailedShutdownStepFailsTheRunButTheOthersStillRun) {
  Journal journal;
  // The order matters: "disk" is added last and so shuts down first. Only then does "shutdown
  // first" in the journal prove that the failure did not stop the remaining steps.
  std::vector<boot::HostModule> modules{Recording("first", journal)};
  modules.push_back({.name = "disk",
                     .shutdown = [](boot::HostContext&, std::string* error) {
                       *error = "could not flush";
                       return false;
                     }});
  HostFixture fixture(std::move(modules));
  EXPECT_FALSE(fixture.host().Shutdown());
  // The reported text is put together from the host's name, the module's name and the message the
  // hook wrote to error.
  EXPECT_THAT(fixture.host().shutdownErrors(), ElementsAre("test host: disk: could not flush"));
  EXPECT_TRUE(fixture.Logged("test host: disk: could not flush"));
  EXPECT_EQ(journal.events.back(), "shutdown first");
  // A failed shutdown turns a clean 0 into 1 but keeps a status that is already non-zero, so the
  // earlier failure, here 3, stays visible to the caller.
  EXPECT_EQ(fixture.host().FinalStatus(0), 1);
  EXPECT_EQ(fixture.host().FinalStatus(3), 3);
}

TEST(Host, PrefsThatCannotBeSavedAtQuitFailTheRun) {
  HostFixture fixture;
  // /proc takes no new files: the save at quit fails, as with `gorse run --writable /proc`.
  engine::PlayerPrefs::Open("/proc/PlayerPrefs.json");
  // Changes a value so that the quit has something to save.
  engine::PlayerPrefs::SetInt("changed", 1);
  fixture.Frames(1);
  EXPECT_FALSE(fixture.host().Shutdown());
  EXPECT_THAT(fixture.host().shutdownErrors(), ElementsAre("test host: engine: player prefs could not be saved at quit"));
  EXPECT_EQ(fixture.host().FinalStatus(0), 1);
  // The prefs are reached through static functions and are shared by the whole process; closing
  // them keeps the /proc path from carrying over into later tests.
  engine::PlayerPrefs::Close();
}

TEST(Host, AModuleThatCannotStartStopsTheStart) {
  // Uses a bare Host because the start itself has to fail and its error has to be read directly.
  boot::Host host({{.name = "net", .start = [](boot::HostContext&, std::string* error) {
                      *error = "no interface";
                      return false;
                    }}});
  boot::HostConfig config;
  config.handleSignals = false;
  std::string error;
  ASSERT_TRUE(host.Configure(config, &error)) << error;
  EXPECT_FALSE(host.Start(&error));
  // A start error carries the module's name and message but no host name, unlike the entries of
  // shutdownErrors().
  EXPECT_EQ(error, "net: no interface");
}

TEST(Host, ASignalDuringAFrameEndsTheRunInOrderWith128PlusItsNumber) {
  struct Case {
    int signo;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const Case& c : cases) {
    // The journal and the frame counter are declared before the host, so they are destroyed after
    // it; the raiser's hooks hold references to both.
    Journal journal;
    g_journal = &journal;
    int frames = 0;
    boot::Host host({{.name = "raiser",
                      .drain =
                          [&](boot::HostContext&) {
                            if (++frames == 3) std::raise(c.signo);  // handled: only a flag is set
                          },
                      .shutdown =
                          [&](boot::HostContext&, std::string*) {
                            journal.events.push_back("shutdown raiser");
                            return true;
                          }}});
    boot::HostConfig config;
    config.name = "signal host";
    config.fixedStepSeconds = 0.02;
    config.targetFrameRate = 0;
    std::string error;
    // The && keeps Start from running on a host that failed to configure, and error then holds the
    // first failure.
    ASSERT_TRUE(host.Configure(config, &error) && host.Start(&error)) << error;
    host.engine().CreateObject("watcher")->AddComponent<QuitWatcher>();
    // The budget of 100 is only a ceiling. The third drain raises the signal, that frame is
    // completed, and Run returns 3.
    EXPECT_EQ(host.Run(100), 3) << "the frame the signal came in is the last";
    EXPECT_TRUE(host.Shutdown());
    EXPECT_EQ(host.stopSignal(), c.signo);
    // The run's own status is a clean 0, so the signal decides: 128 + 2 = 130 for SIGINT and 128 +
    // 15 = 143 for SIGTERM.
    EXPECT_EQ(host.FinalStatus(0), c.status);
    // The same order as an ordinary shutdown: engine first, then modules. The raiser's drain only
    // counts frames, so no drain events appear.
    EXPECT_THAT(journal.events, ElementsAre("engine: quit", "engine: destroy", "shutdown raiser"));
    g_journal = nullptr;
  }
}

}  // namespace
