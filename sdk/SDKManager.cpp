// The SDK manager: queues in, script events out, once per frame.
#include "sdk/SDKManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"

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
  // The sources join here as they are built.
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
