// Script rows of the SDK layer: Tandem.PlatformInterface, Tandem.FirebaseManager, ProjectConfig,
// Tandem.SDKManager with its records, AdjustAdapter. A Java error of the Android variant reaches
// the script as a Lua error.
#include "sdk/SdkExports.h"
#include "sdk/SupportExports.h"

#include <optional>
#include <string>
#include <variant>

#include "boot/core/FirebaseManager.h"
#include "boot/core/PlatformInterface.h"
#include "boot/core/ProjectConfig.h"
#include "platform/script/ClassBinding.h"
#include "sdk/AdManager.h"
#include "sdk/AdjustAdapter.h"
#include "sdk/FacebookManager.h"
#include "sdk/InstallReferrerClient.h"
#include "sdk/LoginClient.h"
#include "sdk/SDKManager.h"
#include "sdk/SdkEventArgs.h"

namespace {

using Tandem::FirebaseManager;
using Tandem::PlatformInterface;

// Identifiers and times reach the attribution as text; scripts often hold them as numbers.
using TextOrNumber = std::variant<std::string, int64_t>;
// Text passes through unchanged, so an identifier such as "007" keeps its zeros. An integer
// becomes plain decimal digits, 42 giving "42", with no separators or padding. The variant holds
// one of these two types, so once the string test fails the integer read is the one case left.
std::string AsText(const TextOrNumber& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::to_string(std::get<int64_t>(v));
}

// Adds the rows of the SDK sources and of the records their events carry. It has internal linkage,
// so RegisterSdkExports is the way in. The quoted names are what scripts use and are independent
// of the C++ names beside them: renaming a C++ member is free, while changing a quoted name breaks
// the scripts that use it.
void RegisterSdkManagerExports(script::Registry& r) {
  using Tandem::SDKManager;
  // Instance() is passed on as it is, while the singletons further down take an address. The
  // adManager getter lends out the raw pointer and leaves the manager's own reference in place;
  // the setter wraps the script's pointer in a new engine::Ref before storing it. Events are bound
  // by member pointer, so a script handler lands on the very member of the live manager and not on
  // a copy.
  r.Add(script::ClassBinding<SDKManager>("Tandem.SDKManager")
            .StaticProperty("Instance", [] { return SDKManager::Instance(); })
            .Property(
                "adManager", [](SDKManager& m) { return m.adManager.get(); },
                [](SDKManager& m, Tandem::AdManager* a) { m.adManager = engine::Ref<Tandem::AdManager>(a); })
            .Event("LuaOnLogin", &SDKManager::LuaOnLogin)
            .Event("LuaOnAdReady", &SDKManager::LuaOnAdReady)
            .Event("LuaOnAdClose", &SDKManager::LuaOnAdClose)
            .Event("LuaOnMessageCountArrived", &SDKManager::LuaOnMessageCountArrived)
            .Event("LuaOnInstallReferrerReceived", &SDKManager::LuaOnInstallReferrerReceived));
  using Tandem::AdManager;
  // This row has no Instance: among these rows, a script gets its AdManager from SDKManager's
  // adManager property. Both methods return their result to the script, so a caller can test
  // whether a video is ready and also see what ShowRV answered.
  r.Add(script::ClassBinding<AdManager>("Tandem.AdManager")
            .Method("IsRVReady", [](AdManager& a) { return a.IsRVReady(); })
            .Method("ShowRV", [](AdManager& a) { return a.ShowRV(); }));
  using Tandem::FacebookManager;
  // The & before Instance() matters. A lambda with a deduced return type drops the reference, so
  // without the & it would return a copy of the manager and scripts would no longer act on the
  // shared one. Login and Logout give the script no result; isLogined is the call that reports the
  // state.
  r.Add(script::ClassBinding<FacebookManager>("Tandem.FacebookManager")
            .StaticProperty("Instance", [] { return &FacebookManager::Instance(); })
            .Method("Login", [](FacebookManager& f, bool request) { f.Login(request); })
            .Method("Logout", [](FacebookManager& f) { f.Logout(); })
            .Method("isLogined", [](FacebookManager& f) { return f.isLogined(); }));
  using Tandem::LoginClient;
  // OnLogin is LoginClient's own event, a separate member from SDKManager's LuaOnLogin, so a
  // script has to choose which of the two it adds its handler to. Login takes one text parameter
  // and returns nothing here; an outcome is something to listen for, not a return value.
  r.Add(script::ClassBinding<LoginClient>("Tandem.LoginClient")
            .StaticProperty("Instance", [] { return &LoginClient::Instance(); })
            .Method("Login", [](LoginClient& c, const std::string& param) { c.Login(param); })
            .Method("Logout", [](LoginClient& c) { c.Logout(); })
            .Event("OnLogin", &LoginClient::OnLogin));
  using Tandem::InstallReferrerClient;
  // Start returns nothing to the script. The record type for a referrer answer is
  // InstallReferrerEvent, bound below, and SDKManager has the matching
  // LuaOnInstallReferrerReceived event, so a handler should be in place before Start is called.
  r.Add(script::ClassBinding<InstallReferrerClient>("Tandem.InstallReferrerClient")
            .StaticProperty("Instance", [] { return &InstallReferrerClient::Instance(); })
            .Method("Start", [](InstallReferrerClient& c) { c.Start(); }));
  using Tandem::LoginEventArgs;
  // Result is a plain bool, while the seven text fields are optional and keep "not set" apart from
  // an empty string. A record in which only Log was set reads Result false, its log text, and null
  // for the other six. Scripts must therefore test a field before using it as text. Picture is
  // JSON text and still has to be parsed.
  r.Add(script::ClassBinding<LoginEventArgs>("Tandem.LoginEventArgs")
            .Field("AccessToken", &LoginEventArgs::AccessToken)
            .Field("Email", &LoginEventArgs::Email)
            .Field("Log", &LoginEventArgs::Log)
            .Field("Name", &LoginEventArgs::Name)
            .Field("Picture", &LoginEventArgs::Picture)
            .Field("RawResult", &LoginEventArgs::RawResult)
            .Field("Result", &LoginEventArgs::Result)
            .Field("UserId", &LoginEventArgs::UserId));
  // Ready starts as false, so a record that nobody filled in reads as "no video available".
  r.Add(script::ClassBinding<Tandem::AdReadyEventArgs>("Tandem.AdReadyEventArgs").Field("Ready", &Tandem::AdReadyEventArgs::Ready));
  // Reward carries a status number and not an amount: scripts should compare it with the known
  // statuses and never add it to a balance.
  r.Add(script::ClassBinding<Tandem::AdCloseEventArgs>("Tandem.AdCloseEventArgs")
            .Field("Message", &Tandem::AdCloseEventArgs::Message)
            .Field("Reward", &Tandem::AdCloseEventArgs::Reward));
  // Count is a 32-bit number that starts at 0, so an untouched record reads as no unread messages.
  r.Add(script::ClassBinding<Tandem::HelpMessageEventArgs>("Tandem.HelpMessageEventArgs")
            .Field("Count", &Tandem::HelpMessageEventArgs::Count));
  // Unlike the login fields, Data is a plain string: when nothing was set the script reads an
  // empty text, not null.
  r.Add(script::ClassBinding<Tandem::InstallReferrerEvent>("Tandem.InstallReferrerEvent")
            .Field("Code", &Tandem::InstallReferrerEvent::Code)
            .Field("Data", &Tandem::InstallReferrerEvent::Data));
  // These are static functions with no Instance, so scripts call them on the class name itself,
  // which has no Tandem prefix because the class is used here from the global namespace.
  r.Add(script::ClassBinding<AdjustAdapter>("AdjustAdapter")
            .Static("GetAdid", [] { return AdjustAdapter::GetAdid(); })
            .Static("GetNetworkName", [] { return AdjustAdapter::GetNetworkName(); })
            .Static("GetTrackerName", [] { return AdjustAdapter::GetTrackerName(); })
            .Static("TrackEvent", [](const std::string& e) { AdjustAdapter::TrackEvent(e); })
            .Static("TrackEventWithUidAndTime",
                    [](const std::string& e, const TextOrNumber& uid, const TextOrNumber& time, bool withOpenTime) {
                      // Both values are turned into text first, so uid 42 and uid "42" reach the
                      // adapter alike. The two strings are temporaries that end with this
                      // statement; code behind the call that needs them later has to keep its own
                      // copy.
                      AdjustAdapter::TrackEventWithUidAndTime(e, AsText(uid), AsText(time), withOpenTime);
                    }));
}

}  // namespace

// The single entry point for the layer's script rows. All of them go into the one registry passed
// in, and nothing is kept here between calls.
void RegisterSdkExports(script::Registry& r) {
  // The support rows are added from here, so a host that calls this function must not call
  // RegisterSupportExports as well, or those rows would be added twice.
  RegisterSupportExports(r);
  using P = PlatformInterface;
  // The getter asks for Instance() at each read instead of capturing a pointer when the row is
  // registered, so registration itself does not touch the device layer. The queries are forwarded
  // on each call too; nothing is cached in the row.
  r.Add(script::ClassBinding<PlatformInterface>("Tandem.PlatformInterface")
            .StaticProperty("Instance", [] { return &PlatformInterface::Instance(); })
            .Method("IsSystemIOS", [](P& p) { return p.IsSystemIOS(); })
            .Method("GetChannel", [](P& p) { return p.GetChannel(); })
            .Method("GetLocale", [](P& p) { return p.GetLocale(); })
            .Method("GetCountry", [](P& p) { return p.GetCountry(); })
            .Method("GenerateUUID", [](P& p) { return p.GenerateUUID(); })
            .Method("GetMCC", [](P& p) { return p.GetMCC(); })
            .Method("GetMNC", [](P& p) { return p.GetMNC(); })
            .Method("GetVendorID", [](P& p) { return p.GetVendorID(); })
            .Method("GetVendorIDFromKeychain", [](P& p) { return p.GetVendorIDFromKeychain(); })
            .Method("GetDeviceModel", [](P& p) { return p.GetDeviceModel(); })
            .Method("GetOSName", [](P& p) { return p.GetOSName(); })
            .Method("GetOSVersion", [](P& p) { return p.GetOSVersion(); })
            .Method("GetPackageName", [](P& p) { return p.GetPackageName(); })
            .Method("GetAdvertisingIdentifier", [](P& p) { return p.GetAdvertisingIdentifier(); })
            .Method("GetIMEI", [](P& p) { return p.GetIMEI(); })
            .Method("GetAndroidDeviceID", [](P& p) { return p.GetAndroidDeviceID(); })
            .Method("GetMacAddress", [](P& p) { return p.GetMacAddress(); })
            .Method("HasNotch", [](P& p) { return p.HasNotch(); })
            .Method("GetCurrentLanguage", [](P& p) { return p.GetCurrentLanguage(); })
            .Method("GetStringFromClipboard", [](P& p) { return p.GetStringFromClipboard(); })
            .Method("SetString2Clipboard", [](P& p, const std::string& text) { p.SetString2Clipboard(text); })
            .Method("GetFcmToken", [](P& p) { return p.GetFcmToken(); })
            .Method("GetDeeplinkUri", [](P& p) { return p.GetDeeplinkUri(); })
            .Method("OpenAppSettings", [](P& p) { p.OpenAppSettings(); })
            .Method("IsAppInstalled", [](P& p, const std::string& target) { return p.IsAppInstalled(target); }));
  using F = FirebaseManager;
  // LogEvent takes its parameters as one JSON text, so scripts encode a table before the call. The
  // level is 32-bit here, whereas the Java logLevelUpEvent takes a long and refuses an int; this
  // row does no widening.
  r.Add(script::ClassBinding<FirebaseManager>("Tandem.FirebaseManager")
            .StaticProperty("Instance", [] { return &FirebaseManager::Instance(); })
            .Method("SetUserId", [](F& f, const std::string& uid) { f.SetUserId(uid); })
            .Method("SetUserProperty", [](F& f, const std::string& k, const std::string& v) { f.SetUserProperty(k, v); })
            .Method("LogEvent", [](F& f, const std::string& evt, const std::string& json) { f.LogEvent(evt, json); })
            .Method("LogLevelUpEvent", [](F& f, int32_t level) { f.LogLevelUpEvent(level); })
            .Method("CrashlyticsLog", [](F& f, const std::string& m) { f.CrashlyticsLog(m); })
            .Method("CrashlyticsSetKeyValue", [](F& f, const std::string& k, const std::string& v) { f.CrashlyticsSetKeyValue(k, v); }));
  // The constants are read through lambdas at the moment a script asks. SdkModule's start fills
  // ProjectConfig from the settings, so a value copied at registration could be the one from
  // before that load. With a getter and no setter, scripts can read the build configuration but
  // not change it.
  r.Add(script::ClassBinding<ProjectConfig>("ProjectConfig")
            .Static("GenerateClientHeader", [](const std::string& version) { return ProjectConfig::GenerateClientHeader(version); })
            .Static("IsAbroadVersion", [] { return ProjectConfig::IsAbroadVersion(); })
            .StaticProperty("CLIENT_VERSION", [] { return ProjectConfig::CLIENT_VERSION; })
            .StaticProperty("IS_LOG_ENABLED", [] { return ProjectConfig::IS_LOG_ENABLED; })
            .StaticProperty("IS_TEST_MODE", [] { return ProjectConfig::IS_TEST_MODE; })
            .StaticProperty("NET_CLIENT_HEADER_KEY", [] { return ProjectConfig::NET_CLIENT_HEADER_KEY; }));
  RegisterSdkManagerExports(r);
}
