// Stand-in of the customer-support (help-desk) SDK: initialisation with the app's credentials
// and language, the player's identity, the unread-reply poll, and which view was opened. Tests
// drive what the SDK reports (initialised, unread counts) from any thread and read back every
// call; a call can be made to fail once, as the real SDK throws.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace services {

// What the help-desk SDK throws (bad credentials, calls before initialisation, injected faults).
class HelpDeskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HelpDeskUser {
  std::string userId;
  std::string userName;
  std::string userTags;
  std::string customData;
};

enum class HelpDeskView { AllFaqSections, Conversation };

struct HelpDeskShown {
  HelpDeskView view = HelpDeskView::AllFaqSections;
  bool conversationEntryAlwaysShown = false;  // FAQ view: its entry to a conversation
  bool humanSupport = false;                  // conversation view: straight to an agent
  std::string welcome;                        // conversation view: the welcome line
};

class HelpDesk {
 public:
  static constexpr size_t kMaxJournal = 256;  // views kept for inspection, oldest dropped first

  static HelpDesk& Instance();

  // --- the SDK's surface (any thread) ---
  // App key: an account prefix, "_", then 32 lower-case hex digits; app id: a prefix, "_", then
  // a UUID; domain: a host name. Anything else is refused as the SDK refuses it.
  void Initialize(const std::string& appKey, const std::string& domain, const std::string& appId,
                  const std::string& language);
  void SetOnInitialized(std::function<void()> callback);
  void UpdateSDKLanguage(const std::string& language);
  void UpdateUserInfo(const HelpDeskUser& user);
  // Replaces any earlier poll; the callback gets each count the service reports.
  void StartUnreadMessageCountPolling(std::function<void(int32_t)> callback);
  void ShowAllFAQSections(bool conversationEntryAlwaysShown);
  void ShowConversation(bool humanSupport, const std::string& welcome);

  // --- the test side (any thread) ---
  // The SDK reports that it is initialised: runs the registered callback on the calling thread.
  // False when nothing was initialised or no callback is registered.
  bool CompleteInitialization();
  // The poll's answer: runs the poll's callback on the calling thread. False when no poll runs.
  bool ReportUnreadCount(int32_t count);
  // The next call of that name ("Initialize", "UpdateSDKLanguage", "UpdateUserInfo",
  // "StartUnreadMessageCountPolling", "ShowAllFAQSections", "ShowConversation") throws.
  void FailNext(const std::string& call, const std::string& message);

  struct State {
    bool initialized = false;
    std::string appKey, domain, appId;
    std::string language;  // as last set by Initialize or UpdateSDKLanguage
    std::vector<std::string> languages;  // every language set, in order
    HelpDeskUser user;
    int userUpdates = 0;
    int pollStarts = 0;
    bool polling = false;
    std::vector<HelpDeskShown> shown;
  };
  State state() const;
  void Reset();  // a fresh SDK (tests, a new host)

 private:
  void MaybeFail(const char* call);  // m_mutex held
  void RequireInitialized(const char* call) const;  // m_mutex held

  mutable std::mutex m_mutex;
  State m_state;                                // guarded
  std::function<void()> m_onInitialized;        // guarded
  std::function<void(int32_t)> m_poll;          // guarded
  std::vector<std::pair<std::string, std::string>> m_failures;  // guarded
};

}  // namespace services
