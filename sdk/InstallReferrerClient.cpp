// The install referrer through the plug-in contract.
#include "sdk/InstallReferrerClient.h"

#include "platform/engine/Log.h"
#include "sdk/LogMask.h"

namespace Tandem {

using android::JavaArgs;
using android::JavaBridge;
using android::JavaValue;
using engine::Log;

// Carries install-referrer answers from the Java plug-in to the client's OnReceived event. The
// client makes its bridge through createInstance, which picks the Android one if the plug-in class
// is present, and subscribes to it. Start then counts a query and calls the plug-in, whose answer
// comes back through the proxy to onReceive and on to the client's handlers.
std::unique_ptr<IInstallReferrerBridge> InstallReferrerBridge::createInstance() {
  if (JavaBridge::Instance().HasClass(InstallReferrerBridgeAndroid::kPluginClass))
    return std::make_unique<InstallReferrerBridgeAndroid>();
  return std::make_unique<InstallReferrerBridge>();
}

InstallReferrerBridgeAndroid::InstallReferrerBridgeAndroid()
    : m_self(std::make_shared<std::atomic<InstallReferrerBridgeAndroid*>>(this)) {
  // The proxy captures the shared slot, not this, so the slot still exists when an answer comes
  // after the bridge is gone.
  auto self = m_self;
  auto listener = JavaBridge::Instance().Proxy(kListenerInterface, [self](std::string_view method, const JavaArgs& args) -> JavaValue {
    if (method != "onReceive")
      throw android::JavaError("java.lang.NoSuchMethodError", std::string(kListenerInterface) + "." + std::string(method));
    // A missing or non-int code becomes 0, and missing or null data an empty string.
    int32_t code = args.size() > 0 && std::holds_alternative<int32_t>(args[0]) ? std::get<int32_t>(args[0]) : 0;
    std::string data = args.size() > 1 ? android::JavaStringOrNull(args[1]).value_or("") : std::string();
    InstallReferrerBridgeAndroid* bridge = self->load(std::memory_order_acquire);
    if (bridge == nullptr) {
      Log::Warningf("InstallReferrerClient onReceive:code={} after shutdown; dropped", code);
      return {};
    }
    bridge->onReceive(code, data);
    return {};
  });
  m_plugin = JavaBridge::Instance().New(kPluginClass, {JavaBridge::Instance().CurrentActivity(), listener});
}

InstallReferrerBridgeAndroid::~InstallReferrerBridgeAndroid() { m_self->store(nullptr, std::memory_order_release); }

void InstallReferrerBridgeAndroid::Start() {
  // Counted before the call, since the plug-in may answer on its own thread before Call returns
  // and that answer would be dropped.
  m_awaiting.fetch_add(1, std::memory_order_acq_rel);
  try {
    m_plugin->Call("start", {});
  } catch (...) {
    // A query that failed to start gets no answer; left counted, it would let a later repeat
    // through.
    m_awaiting.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
}

void InstallReferrerBridgeAndroid::onReceive(int32_t code, const std::string& data) {
  Log::Infof("InstallReferrerClient onReceive:code={}, data={}", code, Clip(data));
  int awaiting = m_awaiting.load(std::memory_order_acquire);
  do {
    if (awaiting <= 0) {
      Log::Warning("InstallReferrerClient: an answer without a query in flight (a repeat?) is dropped");
      return;
    }
  } while (!m_awaiting.compare_exchange_weak(awaiting, awaiting - 1, std::memory_order_acq_rel));
  if (!OnReceived.HasHandler()) return;
  auto record = std::make_shared<InstallReferrerEvent>();
  record->Code = code;
  record->Data = data;
  OnReceived.Raise(this, record);
}

InstallReferrerClient& InstallReferrerClient::Instance() {
  static InstallReferrerClient* instance = new InstallReferrerClient();  // never destroyed: answers may come late
  return *instance;
}

InstallReferrerClient::InstallReferrerClient() { MakeBridge(); }

void InstallReferrerClient::MakeBridge() {
  m_bridge = InstallReferrerBridge::createInstance();
  // Each new bridge starts with no handlers, so the forwarding is added every time one is made.
  m_bridge->AddOnReceived([this](IInstallReferrerBridge*, std::shared_ptr<InstallReferrerEvent> record) { OnReceived.Raise(record); });
}

void InstallReferrerClient::Start() {
  if (!m_bridge) MakeBridge();  // a bridge that could not be made at reset: its error reaches this caller
  m_bridge->Start();
}

void InstallReferrerClient::Reset() {
  // The old bridge goes first, which clears its slot. If MakeBridge then throws, m_bridge stays
  // null and the next Start tries again.
  m_bridge.reset();
  OnReceived.Reset();
  try {
    MakeBridge();
  } catch (const std::exception& e) {
    Log::Errorf("InstallReferrerClient: the plug-in could not be made: {}", e.what());
  }
}

}  // namespace Tandem
