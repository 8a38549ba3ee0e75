// The one object through which scripts receive what the phone's SDKs report: login results,
// rewarded-video availability and close, unread support messages and the install referrer.
// SDK threads only put records into lock-free queues (SdkRecordQueues); the main thread's
// per-frame update drains them, in a fixed order, into the script events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/script/Event.h"
#include "sdk/RecordQueue.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

class AdManager;

// The queues, shared with every producer's handler: a handler still running on an SDK thread
// when the SDKManager goes away keeps them alive, and its record is then simply never drained.
struct SdkRecordQueues {
  RecordQueue<LoginEventArgs> login{"login"};
  RecordQueue<AdReadyEventArgs> adReady{"ad ready"};
  RecordQueue<AdCloseEventArgs> adClose{"ad close"};
  RecordQueue<HelpMessageEventArgs> helpMessage{"help message"};
  RecordQueue<InstallReferrerEvent> installReferrer{"install referrer"};
};

// Not copied by Instantiate (left out with a warning): one per game, reached through Instance().
class SDKManager final : public engine::Component {
 public:
  static constexpr std::string_view kObjectName = "SDKManager";

  // Main thread. Made on first access, and again after it was destroyed: an object named
  // "SDKManager" that survives scene changes, with Init run. Null without a running engine.
  static SDKManager* Instance();

  SDKManager();
  ~SDKManager() override;

  // Wires the SDK sources to the queues (social login, account login, ads, install referrer).
  void Init();

  // Script events; every one starts with one do-nothing handler. Main thread only (scripts
  // add and remove their functions there, and only the drain raises them).
  script::Event<SDKManager*, std::shared_ptr<LoginEventArgs>> LuaOnLogin;
  script::Event<SDKManager*, std::shared_ptr<AdReadyEventArgs>> LuaOnAdReady;
  script::Event<SDKManager*, std::shared_ptr<AdCloseEventArgs>> LuaOnAdClose;
  script::Event<SDKManager*, std::shared_ptr<HelpMessageEventArgs>> LuaOnMessageCountArrived;
  script::Event<SDKManager*, std::shared_ptr<InstallReferrerEvent>> LuaOnInstallReferrerReceived;

  // Any thread.
  RecordQueue<LoginEventArgs>& loginEventArgsQueue() { return m_queues->login; }
  RecordQueue<AdReadyEventArgs>& adReadyEventArgsQueue() { return m_queues->adReady; }
  RecordQueue<AdCloseEventArgs>& adCloseEventArgsQueue() { return m_queues->adClose; }
  RecordQueue<HelpMessageEventArgs>& helpMessageEventArgsQueue() { return m_queues->helpMessage; }
  RecordQueue<InstallReferrerEvent>& installReferrerEventArgsQueue() { return m_queues->installReferrer; }
  // For producers that must not outlive the manager's queues.
  std::shared_ptr<SdkRecordQueues> queues() const { return m_queues; }

  // The rewarded-video manager; scripts read and write it.
  engine::Ref<AdManager> adManager;

  // Main thread: the per-frame drain (login, ad ready, ad close, help messages, install
  // referrer). A script handler's error ends this frame's drain; what is still queued goes
  // out next frame. False when it stopped early.
  bool Drain();

  std::string TypeName() const override { return "SDKManager"; }

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  template <class T>
  bool DrainQueue(RecordQueue<T>& queue, const script::Event<SDKManager*, std::shared_ptr<T>>& event,
                  std::string_view before, std::string_view after);

  std::shared_ptr<SdkRecordQueues> m_queues;
  // Undoes Init's subscriptions on the long-lived sources when this manager goes away.
  std::vector<std::function<void()>> m_unsubscribe;

  inline static engine::Ref<SDKManager> s_instance;
};

}  // namespace Tandem
