// Stand-in of the phone's attribution SDK: configure once with the app's token, environment,
// log level, deferred deep links and app secret, then start; events (a token and an ordered
// list of callback parameters) go to a journal of sent events instead of the service; the
// attribution (network, tracker) and the device id are what a test or scenario sets. A call
// can be made to fail once (SdkError), as the real SDK throws. Any thread (one mutex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace services {

struct AttributionConfig {
  enum class Environment { Sandbox, Production };
  enum class LogLevel { Verbose, Info };

  std::string appToken;  // a credential: kept, never logged
  Environment environment = Environment::Production;
  LogLevel logLevel = LogLevel::Info;
  bool launchDeferredDeeplink = true;
  // The app secret: its id and four 32-bit numbers (a credential).
  int64_t secretId = 0;
  std::array<uint32_t, 4> secretInfo{};
};

struct AttributionInfo {
  std::string network;
  std::string tracker;
};

struct AttributionEvent {
  std::string token;
  // Keys and values alike count as positions: pair n has its key at 2n and its value at 2n + 1.
  std::vector<std::string> callbackParameters;

  void AddCallbackParameter(std::string key, std::string value);
  size_t ParameterCount() const { return callbackParameters.size(); }
};

class AttributionSdk {
 public:
  // The SDK is process-wide, as on the phone.
  static AttributionSdk& Instance();

  // SdkError for a token that is not 12 characters or a second configure after start.
  void Configure(const AttributionConfig& config);
  // SdkError before Configure. Starting twice is harmless (the SDK ignores it).
  void Start();
  bool started() const;
  std::optional<AttributionConfig> config() const;

  // SdkError before Start. The event is copied into the journal.
  void TrackEvent(const AttributionEvent& event);
  // Absent until the service answered (a test or scenario sets it).
  std::optional<AttributionInfo> Attribution() const;
  // Empty until the SDK has a device id (before Start always empty).
  std::string Adid() const;

  // The events sent so far, oldest first; the journal keeps the newest kJournalLimit.
  static constexpr size_t kJournalLimit = 4096;
  std::vector<AttributionEvent> SentEvents() const;
  size_t droppedEvents() const;

  // What the service answers.
  void SetAttribution(std::optional<AttributionInfo> info);
  void SetAdid(std::string adid);
  // The next call of method ("Configure", "Start", "TrackEvent", "Attribution", "Adid") throws
  // SdkError with message (once).
  void FailNext(std::string method, std::string message);
  // Back to a fresh, unconfigured SDK (a new host, a test).
  void Reset();

 private:
  void ThrowIfInjected(const char* method) const;  // m_mutex held

  mutable std::mutex m_mutex;
  std::optional<AttributionConfig> m_config;  // guarded
  bool m_started = false;                     // guarded
  std::optional<AttributionInfo> m_attribution;  // guarded
  std::string m_adid;                         // guarded
  std::vector<AttributionEvent> m_journal;    // guarded; at most kJournalLimit
  size_t m_dropped = 0;                       // guarded
  mutable std::vector<std::pair<std::string, std::string>> m_failures;  // guarded; consumed by reads too
};

}  // namespace services
