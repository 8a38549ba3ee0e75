// The install-referrer service stand-in, reached through the Java bridge.
#include "platform/services/InstallReferrerService.h"

#include "platform/android/JavaBridge.h"

namespace services {

using android::JavaArgs;
using android::JavaBridge;
using android::JavaError;
using android::JavaObject;
using android::JavaObjectPtr;
using android::JavaValue;

// Answers the install-referrer plug-in from a queue of prepared outcomes. InstallPlugin registers
// a class on the Java bridge; start() on its object takes one outcome through Next and posts the
// delivery to the CallbackScheduler, whose ticks then bring it to the listener. The outcome is
// fixed when start() is called, so one queued later serves a later query.
InstallReferrerService& InstallReferrerService::Instance() {
  static InstallReferrerService* service = new InstallReferrerService();  // never destroyed: answers may come late
  return *service;
}

ReferrerOutcome InstallReferrerService::Next() {
  std::lock_guard lock(m_mutex);
  ++m_queries;
  // With nothing queued, a default outcome is still delivered, after one frame's delay on the
  // "referrer" thread.
  if (m_outcomes.empty()) return ReferrerOutcome{.timing = {1, "referrer"}};
  ReferrerOutcome o = std::move(m_outcomes.front());
  m_outcomes.pop_front();
  return o;
}

void InstallReferrerService::InstallPlugin() {
  android::JavaClassImpl impl;
  impl.construct = [this](const JavaArgs& args) -> JavaObjectPtr {
    // The size is tested before indexing; get_if yields null for a value of another type, and the
    // second test below also rejects a null object.
    auto* activity = args.size() == 2 ? std::get_if<JavaObjectPtr>(&args[0]) : nullptr;
    auto* listener = args.size() == 2 ? std::get_if<JavaObjectPtr>(&args[1]) : nullptr;
    if (!activity || !*activity || !listener || !*listener)
      throw JavaError("java.lang.IllegalArgumentException", "GorseInstallReferrerClient(Activity, IKilnInstallReferrer)");
    class Client final : public JavaObject {
     public:
      Client(InstallReferrerService* owner, JavaObjectPtr listener) : JavaObject(kPluginClass), m_owner(owner), m_listener(std::move(listener)) {}
      JavaValue Call(std::string_view method, const JavaArgs& args) override {
        if (method != "start" || !args.empty()) return JavaObject::Call(method, args);
        ReferrerOutcome o = m_owner->Next();
        // Returns at once; the answer comes later, from the service's own thread.
        CallbackScheduler::Instance().Post(
            o.timing,
            [listener = m_listener, o] {
              // The listener and the outcome are captured by value, so the delivery does not need
              // the client object to live on.
              listener->Call("onReceive", {JavaValue(o.code), JavaValue(o.data)});
              // The duplicate follows within the same callback, hence in the same frame and on the
              // same thread.
              if (o.duplicate) listener->Call("onReceive", {JavaValue(o.code), JavaValue(o.data)});
            },
            "install referrer");
        return {};
      }

     private:
      InstallReferrerService* m_owner;
      JavaObjectPtr m_listener;
    };
    return std::make_shared<Client>(this, *listener);
  };
  JavaBridge::Instance().RegisterClass(kPluginClass, std::move(impl));
}

void InstallReferrerService::QueueOutcome(ReferrerOutcome outcome) {
  std::lock_guard lock(m_mutex);
  m_outcomes.push_back(std::move(outcome));
}

int InstallReferrerService::queries() const {
  std::lock_guard lock(m_mutex);
  return m_queries;
}

// The plug-in stays registered, and answers already posted are still delivered.
void InstallReferrerService::Reset() {
  std::lock_guard lock(m_mutex);
  m_outcomes.clear();
  m_queries = 0;
}

}  // namespace services
