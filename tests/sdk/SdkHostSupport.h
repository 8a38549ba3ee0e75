// A test host with the SDK layer started from a scenario text, and the records SDKManager hands
// to its script events collected on the main thread.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot/core/Settings.h"
#include "platform/engine/Files.h"
#include "sdk/SDKManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/host/HostFixture.h"

namespace sdk_test {

// Builds a test host around an SDK scenario and records what SDKManager delivers to its events.
// ScenarioFile writes the scenario and puts its path and the variant into Settings, which has to
// happen before the host starts. SdkHost then subscribes to the manager's events and files each
// record in Collected, while tests advance time with Frames or Until.
struct ScenarioFile {
  gorse::test::TempDir dir;
  ScenarioFile(const std::string& json, bool android) {
    engine::WriteFileAtomic(dir / "scenario.json", json);
    Settings::Instance().Set("SDK_SCENARIO", (dir / "scenario.json").string());
    Settings::Instance().Set("PLATFORM_VARIANT", android ? "android" : "base");
  }
  ~ScenarioFile() { Settings::Instance().Clear(); }
};

// The typed lists lose the order between kinds, so order keeps it; threads runs parallel to it,
// with threads[i] being the thread that delivered order[i].
struct Collected {
  std::vector<std::shared_ptr<Tandem::LoginEventArgs>> logins;
  std::vector<std::shared_ptr<Tandem::AdReadyEventArgs>> ready;
  std::vector<std::shared_ptr<Tandem::AdCloseEventArgs>> closes;
  std::vector<std::shared_ptr<Tandem::InstallReferrerEvent>> referrers;
  std::vector<std::string> order;  // "login", "ready", "close", "referrer" as delivered
  std::vector<std::thread::id> threads;
};

class SdkHost {
 public:
  explicit SdkHost(const std::string& scenario, bool android = false)
      : m_file(scenario, android), m_host(std::make_unique<gorse::test::HostFixture>()) {
    mgr = Tandem::SDKManager::Instance();
    // The handlers keep a pointer to got, so got must outlive the host; it does, being declared
    // before m_host.
    auto* c = &got;
    mgr->LuaOnLogin.Add([c](Tandem::SDKManager*, std::shared_ptr<Tandem::LoginEventArgs> r) {
      c->logins.push_back(r);
      c->order.push_back("login");
      c->threads.push_back(std::this_thread::get_id());
    });
    mgr->LuaOnAdReady.Add([c](Tandem::SDKManager*, std::shared_ptr<Tandem::AdReadyEventArgs> r) {
      c->ready.push_back(r);
      c->order.push_back("ready");
      c->threads.push_back(std::this_thread::get_id());
    });
    mgr->LuaOnAdClose.Add([c](Tandem::SDKManager*, std::shared_ptr<Tandem::AdCloseEventArgs> r) {
      c->closes.push_back(r);
      c->order.push_back("close");
      c->threads.push_back(std::this_thread::get_id());
    });
    mgr->LuaOnInstallReferrerReceived.Add([c](Tandem::SDKManager*, std::shared_ptr<Tandem::InstallReferrerEvent> r) {
      c->referrers.push_back(r);
      c->order.push_back("referrer");
      c->threads.push_back(std::this_thread::get_id());
    });
  }

  gorse::test::HostFixture& host() { return *m_host; }
  void Frames(int n) { m_host->Frames(n); }
  // Runs frames until pred holds (at most max frames); true when it held.
  template <class P>
  bool Until(P pred, int max = 200) {
    // Tests pred before the first frame, so a condition that already holds costs no frames. pred
    // is evaluated again for the result, so it must be repeatable: with max 10 it may be called 11
    // times.
    for (int i = 0; i < max && !pred(); ++i) m_host->Frames(1);
    return pred();
  }
  // Ends the host early while got stays readable. host() and Frames() must not be called
  // afterwards, as m_host is then null.
  void Shutdown() { m_host.reset(); }

  Tandem::SDKManager* mgr = nullptr;
  Collected got;

 private:
  // Declared before m_host on purpose: the settings exist before the host is built and are cleared
  // only after it is gone.
  ScenarioFile m_file;
  std::unique_ptr<gorse::test::HostFixture> m_host;
};

}  // namespace sdk_test
