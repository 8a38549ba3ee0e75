// The store's install referrer for scripts: a client over a bridge chosen when it is made
// (the gorse.GorseInstallReferrerClient plug-in through the Java bridge when the Android
// stand-ins are installed, else a bridge whose Start does nothing). The plug-in answers on its
// own thread through the listener's onReceive; the client raises OnReceived there and
// SDKManager queues the record.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/android/JavaBridge.h"
#include "sdk/SdkEvent.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

class IInstallReferrerBridge {
 public:
  using Handler = std::function<void(IInstallReferrerBridge*, std::shared_ptr<InstallReferrerEvent>)>;
  virtual ~IInstallReferrerBridge() = default;
  virtual int AddOnReceived(Handler handler) = 0;
  virtual void RemoveOnReceived(int token) = 0;
  virtual void Start() = 0;
};

// Off the phone: Start does nothing and nothing is ever received.
class InstallReferrerBridge : public IInstallReferrerBridge {
 public:
  // The Android bridge when the plug-in class is on the Java bridge, else this one. The
  // plug-in's errors propagate.
  static std::unique_ptr<IInstallReferrerBridge> createInstance();

  int AddOnReceived(Handler handler) override { return OnReceived.Add(std::move(handler)); }
  void RemoveOnReceived(int token) override { OnReceived.Remove(token); }
  void Start() override {}

 protected:
  SdkEvent<IInstallReferrerBridge*, std::shared_ptr<InstallReferrerEvent>> OnReceived;  // starts empty
};

// Implements gorse.IKilnInstallReferrer through a host-side proxy given to the plug-in.
class InstallReferrerBridgeAndroid final : public InstallReferrerBridge {
 public:
  static constexpr const char* kPluginClass = "gorse.GorseInstallReferrerClient";
  static constexpr const char* kListenerInterface = "gorse.IKilnInstallReferrer";

  InstallReferrerBridgeAndroid();
  ~InstallReferrerBridgeAndroid() override;
  // Each call starts a new query.
  void Start() override;
  // The listener's method, on the plug-in's thread.
  void onReceive(int32_t code, const std::string& data);

 private:
  // Answers to queries this bridge started but not yet received: a plug-in that answers one
  // query twice has its repeat dropped instead of delivered twice.
  std::atomic<int> m_awaiting{0};
  // Reached by the proxy; cleared when the bridge goes, so a late answer finds nobody.
  std::shared_ptr<std::atomic<InstallReferrerBridgeAndroid*>> m_self;
  android::JavaObjectPtr m_plugin;
};

class InstallReferrerClient {
 public:
  using ScriptImmortal = void;  // one per process, never destroyed
  static InstallReferrerClient& Instance();

  void Start();

  // Any thread raises it; starts with one do-nothing handler.
  SdkEvent<std::shared_ptr<InstallReferrerEvent>> OnReceived{SdkEvent<std::shared_ptr<InstallReferrerEvent>>::Start::WithNoOp};

  // A new host: a new bridge (the platform variant may have changed), the event back to its
  // do-nothing handler. Called with no query in flight.
  void Reset();

 private:
  InstallReferrerClient();
  void MakeBridge();
  std::unique_ptr<IInstallReferrerBridge> m_bridge;
};

}  // namespace Tandem
