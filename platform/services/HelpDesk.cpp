// The help-desk stand-in.
#include "platform/services/HelpDesk.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace services {

namespace {

// Records help-desk calls in one mutex-guarded state and plays the service's answers when told to.
// Apart from SetOnInitialized, an SDK call first uses up a matching injected failure, then checks
// its arguments or that Initialize has run, and only then changes the state, so a call that throws
// leaves that state as it was. Initialize only records the credentials; the registered callback
// waits for CompleteInitialization. Callbacks are copied under the mutex and run after it is
// released.
bool IsHex(std::string_view s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit((unsigned char)c) || (c >= 'a' && c <= 'f'); });
}

// "<prefix>_<rest>" with a non-empty prefix of letters, digits or '-'.
bool SplitPrefixed(std::string_view s, std::string_view& rest) {
  // Splits at the first underscore, so the rest may hold more of them: "acme-1_ab_c" gives "ab_c".
  // The rest may also be empty, which is left to the caller's check. It is a view into s and is
  // not written on failure.
  size_t us = s.find('_');
  if (us == 0 || us == std::string_view::npos) return false;
  for (char c : s.substr(0, us))
    if (!std::isalnum((unsigned char)c) && c != '-') return false;
  rest = s.substr(us + 1);
  return true;
}

bool IsUuid(std::string_view s) {
  // The groups and their four dashes make exactly 36 characters. Upper-case digits pass here,
  // unlike in IsHex, and the digits' meaning is not checked.
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  for (size_t i = 0; i < 5; ++i) {
    size_t n = kGroups[i];
    if (s.size() < n) return false;
    for (char c : s.substr(0, n))
      if (!std::isxdigit((unsigned char)c)) return false;
    s.remove_prefix(n);
    if (i < 4) {
      if (s.empty() || s.front() != '-') return false;
      s.remove_prefix(1);
    }
  }
  return s.empty();
}

bool IsHostName(std::string_view s) {
  // 253 characters is the longest host name DNS allows in text form.
  if (s.empty() || s.size() > 253 || s.front() == '.' || s.back() == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '-' || c == '.'; });
}

}  // namespace

HelpDesk& HelpDesk::Instance() {
  static HelpDesk* instance = new HelpDesk();  // never destroyed: SDK threads may call it late
  return *instance;
}

// Takes the oldest failure queued for this call and removes just that one, so two queued for the
// same name hit two successive calls. The message is copied first because the erase destroys it.
void HelpDesk::MaybeFail(const char* call) {
  auto it = std::find_if(m_failures.begin(), m_failures.end(), [&](const auto& f) { return f.first == call; });
  if (it == m_failures.end()) return;
  std::string message = it->second;
  m_failures.erase(it);
  throw HelpDeskError(message);
}

void HelpDesk::RequireInitialized(const char* call) const {
  if (!m_state.initialized) throw HelpDeskError(fmt::format("help desk: {} before Initialize", call));
}

void HelpDesk::Initialize(const std::string& appKey, const std::string& domain, const std::string& appId,
                          const std::string& language) {
  std::lock_guard lock(m_mutex);
  MaybeFail("Initialize");
  // Reused for both credentials: it views the part after the underscore of appKey first, then of
  // appId.
  std::string_view rest;
  // The credentials are never put into the message: they identify the maker's account.
  if (!SplitPrefixed(appKey, rest) || !IsHex(rest, 32)) throw HelpDeskError("help desk: the app key is malformed");
  if (!SplitPrefixed(appId, rest) || !IsUuid(rest)) throw HelpDeskError("help desk: the app id is malformed");
  if (!IsHostName(domain)) throw HelpDeskError("help desk: the domain is not a host name");
  if (language.empty()) throw HelpDeskError("help desk: no language");
  // Assignments start only after the last check, so a refused Initialize keeps earlier credentials
  // in place.
  m_state.initialized = true;
  m_state.appKey = appKey;
  m_state.domain = domain;
  m_state.appId = appId;
  m_state.language = language;
  m_state.languages.push_back(language);
}

void HelpDesk::SetOnInitialized(std::function<void()> callback) {
  std::lock_guard lock(m_mutex);
  m_onInitialized = std::move(callback);
}

void HelpDesk::UpdateSDKLanguage(const std::string& language) {
  std::lock_guard lock(m_mutex);
  MaybeFail("UpdateSDKLanguage");
  if (language.empty()) throw HelpDeskError("help desk: no language");
  m_state.language = language;
  // A full journal takes no more entries from here, so the early languages stay, whereas the list
  // of shown views drops its oldest. The current language is updated either way.
  if (m_state.languages.size() < kMaxJournal) m_state.languages.push_back(language);
}

void HelpDesk::UpdateUserInfo(const HelpDeskUser& user) {
  std::lock_guard lock(m_mutex);
  MaybeFail("UpdateUserInfo");
  RequireInitialized("UpdateUserInfo");
  m_state.user = user;
  ++m_state.userUpdates;
}

void HelpDesk::StartUnreadMessageCountPolling(std::function<void(int32_t)> callback) {
  std::lock_guard lock(m_mutex);
  MaybeFail("StartUnreadMessageCountPolling");
  RequireInitialized("StartUnreadMessageCountPolling");
  m_poll = std::move(callback);
  // An empty callback ends the polling, yet still counts as a start.
  m_state.polling = static_cast<bool>(m_poll);
  ++m_state.pollStarts;
}

void HelpDesk::ShowAllFAQSections(bool conversationEntryAlwaysShown) {
  std::lock_guard lock(m_mutex);
  MaybeFail("ShowAllFAQSections");
  RequireInitialized("ShowAllFAQSections");
  // Makes room before adding, so the list never exceeds kMaxJournal: the 257th view pushes out the
  // first.
  if (m_state.shown.size() >= kMaxJournal) m_state.shown.erase(m_state.shown.begin());
  m_state.shown.push_back({HelpDeskView::AllFaqSections, conversationEntryAlwaysShown, false, {}});
}

void HelpDesk::ShowConversation(bool humanSupport, const std::string& welcome) {
  std::lock_guard lock(m_mutex);
  MaybeFail("ShowConversation");
  RequireInitialized("ShowConversation");
  if (m_state.shown.size() >= kMaxJournal) m_state.shown.erase(m_state.shown.begin());
  m_state.shown.push_back({HelpDeskView::Conversation, false, humanSupport, welcome});
}

bool HelpDesk::CompleteInitialization() {
  std::function<void()> callback;
  {
    std::lock_guard lock(m_mutex);
    if (!m_state.initialized || !m_onInitialized) return false;
    // Copied, not moved: the registration stays for another completion, and the callback may
    // replace it through SetOnInitialized while it runs.
    callback = m_onInitialized;
  }
  callback();  // outside the lock: the callback may call back into the SDK
  return true;
}

bool HelpDesk::ReportUnreadCount(int32_t count) {
  std::function<void(int32_t)> poll;
  {
    std::lock_guard lock(m_mutex);
    if (!m_poll) return false;
    // The copy keeps the function alive if another thread starts a new poll or resets during the
    // call.
    poll = m_poll;
  }
  poll(count);
  return true;
}

// The name is not checked against the known calls; one that matches none stays queued until Reset.
void HelpDesk::FailNext(const std::string& call, const std::string& message) {
  std::lock_guard lock(m_mutex);
  m_failures.emplace_back(call, message);
}

HelpDesk::State HelpDesk::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

// A callback already copied out by CompleteInitialization or ReportUnreadCount still runs to its
// end.
void HelpDesk::Reset() {
  std::lock_guard lock(m_mutex);
  m_state = State{};
  m_onInitialized = nullptr;
  m_poll = nullptr;
  m_failures.clear();
}

}  // namespace services
