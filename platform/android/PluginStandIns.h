// Faithful stand-ins of the app's Android-side plug-ins: gorse.Platform (device answers),
// gorse.FirebaseUtil (analytics and crash log) and gorse.GorseInstallReferrerClient (one
// install-referrer query, answered on another thread through the listener's onReceive). The
// answers come from a device profile (JSON, docs/formats.md); every call is journaled for
// tests; a Java error can be injected for the next call of a method.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/android/JavaBridge.h"

namespace android {

struct DeviceProfile {
  std::string osVersion = "13";
  std::string mac = "02:00:00:00:00:00";
  std::string locale = "en_US";
  std::string country = "US";
  std::string mcc = "310";
  std::string mnc = "260";
  std::string googleAdid = "00000000-0000-0000-0000-000000000000";
  bool hasNotch = false;
  std::string language = "en";
  std::string fcmToken;
  std::set<std::string> installedPackages;
  std::optional<std::string> deeplink;  // the launch intent's data URI; absent: none
  int referrerCode = 0;
  std::string referrerData = "utm_source=google-play&utm_medium=organic";

  // Fields not given keep their defaults; unknown fields are ignored.
  static std::optional<DeviceProfile> Parse(std::string_view json, std::string* error);
};

struct JournalEntry {
  std::string className;
  std::string method;
  std::vector<std::string> args;  // DescribeValue of each argument
};

class PluginStandIns {
 public:
  static PluginStandIns& Instance();

  // Registers the three classes with the bridge, answering from `profile`; sets the intent.
  void Install(const DeviceProfile& profile);
  // Unregisters, joins referrer threads, clears journal and injected errors.
  void Uninstall();

  std::vector<JournalEntry> Journal() const;
  void ClearJournal();
  // The next call of className.method throws this Java error (once).
  void InjectError(std::string className, std::string method, std::string javaClass, std::string message);
  // Blocks until every onReceive started so far was delivered (bounded by timeoutMs).
  bool WaitForReferrers(int timeoutMs = 5000);

 private:
  void Record(std::string_view cls, std::string_view method, const JavaArgs& args);
  std::string ArgString(const JavaArgs& args, size_t i, std::string_view cls, std::string_view method);

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  DeviceProfile m_profile;                                   // guarded
  std::vector<JournalEntry> m_journal;                       // guarded
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> m_errors;  // guarded
  std::vector<std::thread> m_threads;                        // guarded
  int m_pendingReferrers = 0;                                // guarded
};

}  // namespace android
