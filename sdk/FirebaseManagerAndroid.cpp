// Analytics and crash log through the Android plug-in.
#include "sdk/FirebaseManagerAndroid.h"

#include "platform/android/JavaBridge.h"

namespace Tandem {

using android::JavaBridge;

// Passes each analytics or crash-log call straight to a static method of the Java plug-in class
// named by m_plugin. Nothing is stored, queued or checked on the way, so calls reach the bridge in
// the order they are made.
void FirebaseManagerAndroid::SetUserId(const std::string& uid) { JavaBridge::Instance().CallStatic(m_plugin, "setUserId", {uid}); }

void FirebaseManagerAndroid::SetUserProperty(const std::string& key, const std::string& value) {
  JavaBridge::Instance().CallStatic(m_plugin, "setUserProperty", {key, value});
}

void FirebaseManagerAndroid::LogLevelUpEvent(int32_t newLevel) {
  // JavaValue can also hold an int32_t, so without the cast the level would travel as a 32-bit
  // value.
  JavaBridge::Instance().CallStatic(m_plugin, "logLevelUpEvent", {static_cast<int64_t>(newLevel)});
}

void FirebaseManagerAndroid::LogEvent(const std::string& evt, const std::string& jsonData) {
  JavaBridge::Instance().CallStatic(m_plugin, "logEvent", {evt, jsonData});
}

void FirebaseManagerAndroid::CrashlyticsLog(const std::string& message) {
  JavaBridge::Instance().CallStatic(m_plugin, "crashlyticsLog", {message});
}

void FirebaseManagerAndroid::CrashlyticsSetKeyValue(const std::string& key, const std::string& value) {
  JavaBridge::Instance().CallStatic(m_plugin, "crashlyticsSetKeyValue", {key, value});
}

}  // namespace Tandem
