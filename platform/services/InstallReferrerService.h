// Stand-in of the store's install-referrer service behind the gorse.GorseInstallReferrerClient
// plug-in: installs that plug-in class on the Java bridge (over the device-profile answer of
// platform/android), so the host reaches it through the same contract as on the phone. Each
// start() consumes the next queued answer (code, referrer text), delivered to the listener's
// onReceive on the thread and after the frames it names. Any thread (one mutex).
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/services/Scenario.h"

namespace services {

class InstallReferrerService {
 public:
  static constexpr const char* kPluginClass = "gorse.GorseInstallReferrerClient";

  static InstallReferrerService& Instance();

  // Registers the plug-in class with the bridge (after the Android stand-ins are installed).
  void InstallPlugin();
  void QueueOutcome(ReferrerOutcome outcome);
  // Queries started so far (tests).
  int queries() const;
  void Reset();

 private:
  ReferrerOutcome Next();

  mutable std::mutex m_mutex;
  std::deque<ReferrerOutcome> m_outcomes;  // guarded
  int m_queries = 0;                       // guarded
};

}  // namespace services
