// Platform queries through the Android plug-in.
#include "sdk/PlatformInterfaceAndroid.h"

namespace Tandem {

using android::JavaAs;
using android::JavaBridge;

// The activity is fetched once and kept for the deep link query; the other queries name the
// plug-in class instead. The bridge must therefore be able to supply an activity before this
// object is built.
PlatformInterfaceAndroid::PlatformInterfaceAndroid() : m_activity(JavaBridge::Instance().CurrentActivity()) {}

// Shared path of the text queries: a static plug-in method without arguments, its result converted
// to a string. The method is found by name at run time, so the compiler does not notice a misspelt
// one.
std::string PlatformInterfaceAndroid::Text(const char* method) {
  return JavaAs<std::string>(JavaBridge::Instance().CallStatic(m_plugin, method));
}

std::string PlatformInterfaceAndroid::GetLocale() { return Text("getLocale"); }
std::string PlatformInterfaceAndroid::GetCountry() { return Text("getCountry"); }
std::string PlatformInterfaceAndroid::GetMCC() { return Text("getMCC"); }
std::string PlatformInterfaceAndroid::GetMNC() { return Text("getMNC"); }
std::string PlatformInterfaceAndroid::GetOSVersion() { return Text("getOSVersion"); }
// The Java name differs from the C++ one here, as it does for getMA and getLanguage below;
// renaming either side must keep the pairing.
std::string PlatformInterfaceAndroid::GetAdvertisingIdentifier() { return Text("getGoogleAdid"); }
std::string PlatformInterfaceAndroid::GetMacAddress() { return Text("getMA"); }
std::string PlatformInterfaceAndroid::GetCurrentLanguage() { return Text("getLanguage"); }
std::string PlatformInterfaceAndroid::GetFcmToken() { return Text("getFcmToken"); }

bool PlatformInterfaceAndroid::HasNotch() { return JavaAs<bool>(JavaBridge::Instance().CallStatic(m_plugin, "hasNotch")); }

std::optional<std::string> PlatformInterfaceAndroid::GetDeeplinkUri() {
  android::JavaValue intent = m_activity->Call("getIntent", {});
  auto object = JavaAs<android::JavaObjectPtr>(intent);
  // Without an intent there is nothing to ask for a data string, so the answer is no link, and the
  // call below never goes through a null pointer.
  if (!object) return std::nullopt;
  return android::JavaStringOrNull(object->Call("getDataString", {}));
}

void PlatformInterfaceAndroid::OpenAppSettings() { JavaBridge::Instance().CallStatic(m_plugin, "openAppSettings"); }

bool PlatformInterfaceAndroid::IsAppInstalled(const std::string& target) {
  return JavaAs<bool>(JavaBridge::Instance().CallStatic(m_plugin, "isAppInstalled", {target}));
}

}  // namespace Tandem
