// The customer-support facade over the help-desk SDK (platform/services stand-in): start-up
// with the app's credentials and the player's language, the language kept in step, the
// player's identity with the unread-reply poll, and the FAQ or a conversation with an agent.
// The SDK reports on its own threads; those reports touch only the atomics and the any-thread
// event, and reach scripts on the main thread at the next frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "boot/core/Language.h"
#include "platform/engine/Ref.h"
#include "platform/script/Event.h"
#include "sdk/SdkEvent.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

class AiHelpEventPump;

class AiHelpManager {
 public:
  using ScriptImmortal = void;  // one per process, never destroyed
  static constexpr const char* kAppKeySetting = "AIHELP_APP_KEY";
  static constexpr const char* kDomainSetting = "AIHELP_DOMAIN";
  static constexpr const char* kAppIdSetting = "AIHELP_APP_ID";
  static constexpr const char* kWelcome = "WELCOME TO THE GORSE CUSTOMER SUPPORT CENTRE!";
  static constexpr size_t kMaxPendingReports = 64;  // reports awaiting the main thread; oldest dropped

  // Any thread after the first access; the first access (main thread) reads the settings.
  static AiHelpManager& Instance();

  // Build settings; our defaults are placeholders of the right form (the maker sets theirs).
  static inline std::string AiHelpAppKey;
  static inline std::string AiHelpDomain;
  static inline std::string AiHelpAppId;
  // Where Init reads the game's current language: the language model sits above this layer and
  // installs itself here; EN_US until it does.
  static inline std::function<Language()> CurrentLanguage;

  static std::string LangConvert(Language language);

  // SDK errors propagate to the caller, as the SDK's contract has them.
  void Init();
  void UpdateLang(Language lang);
  void UpdateUserInfo(const std::string& uid, const std::string& userName, const std::string& tags,
                      const std::string& customData);
  void ShowFAQ();
  // The unread-count callback the poll runs (any thread).
  void OnMessageCount(int32_t count);

  // Any thread raises it; starts with one do-nothing handler.
  SdkEvent<std::shared_ptr<HelpMessageEventArgs>> OnMessageCountArrived{SdkEvent<std::shared_ptr<HelpMessageEventArgs>>::Start::WithNoOp};
  // What scripts see as OnMessageCountArrived: the same reports, raised on the main thread.
  script::Event<std::shared_ptr<HelpMessageEventArgs>> ScriptMessageCountArrived;

  std::atomic<int32_t> messageCount{0};
  std::atomic<bool> isInited{false};

  // Main thread: hands the reports queued since the last call to the script event. The pump
  // component calls it every frame; tests may too. Returns how many.
  size_t DeliverToScripts();
  // A new host: counters, queued reports and every handler back to the start.
  void Reset();

 private:
  AiHelpManager() = default;
  void EnsurePump();  // main thread

  std::mutex m_mutex;
  std::deque<int32_t> m_pending;  // guarded
  std::atomic<bool> m_hasPending{false};
  engine::Ref<AiHelpEventPump> m_pump;
};

}  // namespace Tandem
