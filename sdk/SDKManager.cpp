// The SDK manager: queues in, script events out, once per frame.
#include "sdk/SDKManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "sdk/AdManager.h"
#include "sdk/FacebookManager.h"
#include "sdk/InstallReferrerClient.h"
#include "sdk/LogMask.h"
#include "sdk/LoginClient.h"

namespace Tandem {

using engine::Log;

SDKManager::SDKManager() : m_queues(std::make_shared<SdkRecordQueues>()) {
  // The shared do-nothing handler: a record drained before any script subscribed reaches it
  // and is gone.
  LuaOnLogin.Add([](SDKManager*, std::shared_ptr<LoginEventArgs>) {});
  LuaOnAdReady.Add([](SDKManager*, std::shared_ptr<AdReadyEventArgs>) {});
  LuaOnAdClose.Add([](SDKManager*, std::shared_ptr<AdCloseEventArgs>) {});
  LuaOnMessageCountArrived.Add([](SDKManager*, std::shared_ptr<HelpMessageEventArgs>) {});
  LuaOnInstallReferrerReceived.Add([](SDKManager*, std::shared_ptr<InstallReferrerEvent>) {});
}

SDKManager::~SDKManager() {
  for (auto& undo : m_unsubscribe) undo();
}

SDKManager* SDKManager::Instance() {
  if (SDKManager* live = s_instance.get()) return live;
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) return nullptr;
  engine::SceneObject* o = e->CreateObject(std::string(kObjectName));
  e->scenes().DontDestroyOnLoad(o);
  SDKManager* made = o->AddComponent<SDKManager>();
  s_instance = engine::Ref<SDKManager>(made);
  made->Init();
  return made;
}

void SDKManager::Init() {
  // Each handler holds the queues, never the manager: it may run on an SDK thread while the
  // manager goes away.
  std::shared_ptr<SdkRecordQueues> q = m_queues;
  FacebookManager& facebook = FacebookManager::Instance();
  facebook.Init();
  int loginToken = facebook.OnLogined.Add([q](std::shared_ptr<LoginEventArgs> r) { q->login.Enqueue(std::move(r)); });
  m_unsubscribe.push_back([loginToken] { FacebookManager::Instance().OnLogined.Remove(loginToken); });

  // LoginClient's event is main-thread only and has no removal by token: the handler checks
  // that its manager still wants records.
  auto alive = std::make_shared<bool>(true);
  LoginClient::Instance().OnLogin.Add([q, alive](LoginClient*, std::shared_ptr<LoginEventArgs> r) {
    if (*alive) q->login.Enqueue(std::move(r));
  });
  m_unsubscribe.push_back([alive] { *alive = false; });

  AdManager* ads = AdManager::Instance();
  adManager = engine::Ref<AdManager>(ads);
  if (ads != nullptr) {
    int ready = ads->OnAdReady().Add([q](std::shared_ptr<AdReadyEventArgs> r) { q->adReady.Enqueue(std::move(r)); });
    int close = ads->OnAdClose().Add([q](std::shared_ptr<AdCloseEventArgs> r) { q->adClose.Enqueue(std::move(r)); });
    engine::Ref<AdManager> ref(ads);
    m_unsubscribe.push_back([ref, ready, close] {
      if (AdManager* a = ref.get()) {
        a->OnAdReady().Remove(ready);
        a->OnAdClose().Remove(close);
      }
    });
  }

  int referrer = InstallReferrerClient::Instance().OnReceived.Add([q](std::shared_ptr<InstallReferrerEvent> r) {
    int32_t code = r->Code;
    std::string data = Clip(r->Data);
    q->installReferrer.Enqueue(std::move(r));
    Log::Infof("SDKManager: InstallReferrer: code={} data={}", code, data);
  });
  m_unsubscribe.push_back([referrer] { InstallReferrerClient::Instance().OnReceived.Remove(referrer); });
}

void SDKManager::Update() { Drain(); }

void SDKManager::OnDestroy() {
  for (auto& undo : m_unsubscribe) undo();
  m_unsubscribe.clear();
  if (s_instance.get() == this) s_instance.reset();
}

template <class T>
bool SDKManager::DrainQueue(RecordQueue<T>& queue, const script::Event<SDKManager*, std::shared_ptr<T>>& event,
                            std::string_view before, std::string_view after) {
  // Until the queue is empty: a record queued by a handler of this very queue goes out in the
  // same pass.
  std::shared_ptr<T> record;
  while (queue.TryDequeue(record)) {
    if (!before.empty()) Log::Info(before);
    bool ok = event.InvokeUntilError(this, record);
    if (!after.empty()) Log::Info(after);
    if (!ok) return false;
  }
  return true;
}

bool SDKManager::Drain() {
  SdkRecordQueues& q = *m_queues;
  return DrainQueue(q.login, LuaOnLogin, {}, {}) && DrainQueue(q.adReady, LuaOnAdReady, {}, {}) &&
         DrainQueue(q.adClose, LuaOnAdClose, " SDKManager c# LuaOnAdClose", {}) &&
         DrainQueue(q.helpMessage, LuaOnMessageCountArrived, {}, {}) &&
         DrainQueue(q.installReferrer, LuaOnInstallReferrerReceived, {}, "InstallReferrer Queue Invoke.");
}

}  // namespace Tandem
