// The help-desk facade.
#include "sdk/AiHelpManager.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "boot/core/Settings.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/services/HelpDesk.h"

namespace Tandem {

using engine::Log;

// Runs the script side of the count reports once per frame; lives as long as the engine that
// made it, and takes the scripts' handlers with it (they belong to that host's environment).
// One per engine: Instantiate leaves it out of copies.
class AiHelpEventPump final : public engine::Component {
 public:
  std::string TypeName() const override { return "AiHelpEventPump"; }

 protected:
  // Scripts' handlers run inside this call, on the engine's frame, however long ago the SDK thread
  // queued the count.
  void Update() override { AiHelpManager::Instance().DeliverToScripts(); }
  // The manager outlives every engine, so without this clear the handlers of a closed host would
  // stay registered and be called again under the next one.
  void OnDestroy() override { AiHelpManager::Instance().ScriptMessageCountArrived.Clear(); }
};

AiHelpManager& AiHelpManager::Instance() {
  // The lambda runs once, on the first call, so the three settings are copied into the static
  // strings before the object exists; Init passes those copies on.
  static AiHelpManager* instance = [] {
    auto& s = Settings::Instance();
    AiHelpAppKey = s.GetSecret(kAppKeySetting, "gorse_0123456789abcdef0123456789abcdef");
    AiHelpDomain = s.GetString(kDomainSetting, "gorse.help.local");
    AiHelpAppId = s.GetSecret(kAppIdSetting, "gorse_00000000-0000-4000-8000-000000000000");
    return new AiHelpManager();
  }();
  return *instance;
}

std::string AiHelpManager::LangConvert(Language language) {
  switch (language) {
    case Language::ZH_CN: return "zh_CN";
    case Language::ZH_TW: return "zh_TW";
    case Language::EN_US: return "en";
    case Language::ES: return "es";
    case Language::FR: return "fr";
    case Language::DE: return "de";
    case Language::RU: return "ru";
    case Language::KO: return "ko";
    case Language::JA: return "ja";
    case Language::PT: return "pt";
    case Language::IT: return "it";
  }
  return "en";  // a value outside the enumeration: the desk's default language
}

void AiHelpManager::EnsurePump() {
  if (m_pump) return;
  engine::Engine* e = engine::Engine::Current();
  // With no engine running, nothing is created and no error is raised; the next Init or
  // UpdateUserInfo tries again, and reports wait in m_pending until then.
  if (e == nullptr) return;
  engine::SceneObject* o = e->CreateObject("AiHelpManager");
  // A scene change would otherwise take the object with it, and queued counts would stop reaching
  // scripts.
  e->scenes().DontDestroyOnLoad(o);
  m_pump = engine::Ref<AiHelpEventPump>(o->AddComponent<AiHelpEventPump>());
}

void AiHelpManager::Init() {
  EnsurePump();
  auto& desk = services::HelpDesk::Instance();
  // Calling an empty std::function throws, hence the test before the call.
  const Language current = CurrentLanguage ? CurrentLanguage() : Language::EN_US;
  desk.Initialize(AiHelpAppKey, AiHelpDomain, AiHelpAppId, LangConvert(current));
  desk.SetOnInitialized([this] {
    // The SDK's callback sets this, not Init itself, so isInited may still be false when Init
    // returns.
    isInited = true;
    Log::Info("AIHelp init success");
  });
}

void AiHelpManager::UpdateLang(Language lang) { services::HelpDesk::Instance().UpdateSDKLanguage(LangConvert(lang)); }

void AiHelpManager::UpdateUserInfo(const std::string& uid, const std::string& userName, const std::string& tags,
                                   const std::string& customData) {
  EnsurePump();
  auto& desk = services::HelpDesk::Instance();
  desk.UpdateUserInfo(services::HelpDeskUser{uid, userName, tags, customData});
  desk.StartUnreadMessageCountPolling([this](int32_t count) { OnMessageCount(count); });
}

void AiHelpManager::OnMessageCount(int32_t count) {
  Log::Info(fmt::format("AIHelp Message Count Arrived : {}", count));
  messageCount = count;
  // Raised before m_mutex is taken: the mutex is not recursive, so a handler that called
  // DeliverToScripts or Reset under the lock would deadlock.
  if (OnMessageCountArrived.HasHandler()) OnMessageCountArrived.Raise(std::make_shared<HelpMessageEventArgs>(HelpMessageEventArgs{count}));
  std::lock_guard lock(m_mutex);
  // With 64 counts waiting, the 65th pushes out the oldest and the queue stays at 64.
  if (m_pending.size() >= kMaxPendingReports) m_pending.pop_front();  // scripts need the newest counts
  m_pending.push_back(count);
  m_hasPending = true;
}

void AiHelpManager::ShowFAQ() {
  auto& desk = services::HelpDesk::Instance();
  // After a report of 3 unread replies the conversation opens and the count returns to 0, so the
  // next call shows the FAQ unless another report has come in.
  if (messageCount <= 0) {
    desk.ShowAllFAQSections(true);
    return;
  }
  messageCount = 0;
  desk.ShowConversation(true, kWelcome);
}

size_t AiHelpManager::DeliverToScripts() {
  if (!m_hasPending.load()) return 0;  // the idle frame: no lock, no allocation
  std::deque<int32_t> batch;
  {
    std::lock_guard lock(m_mutex);
    // Swapping empties the queue in one step and lets handlers run without the lock. Counts 3 and
    // 5 are raised in that order and 2 is returned; a count arriving meanwhile waits for the next
    // call.
    batch.swap(m_pending);
    m_hasPending = false;
  }
  for (int32_t count : batch) ScriptMessageCountArrived.Invoke(std::make_shared<HelpMessageEventArgs>(HelpMessageEventArgs{count}));
  return batch.size();
}

void AiHelpManager::Reset() {
  {
    std::lock_guard lock(m_mutex);
    m_pending.clear();
    m_hasPending = false;
  }
  messageCount = 0;
  isInited = false;
  OnMessageCountArrived.Reset();
  ScriptMessageCountArrived.Clear();
  // An empty reference makes the next EnsurePump create a pump in the new host.
  m_pump = engine::Ref<AiHelpEventPump>();
}

}  // namespace Tandem
