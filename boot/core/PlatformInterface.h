// Device and platform queries (namespace Tandem). The base class gives the off-device answers;
// the Android variant (sdk/PlatformInterfaceAndroid) answers through the Java bridge and is
// installed as the factory of Instance() when the variant setting says Android. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Tandem {

enum class Channels : int { GOOGLEPLAY = 60, IOS_GLOBAL = 61 };

class PlatformInterface {
 public:
  // Scripts hold it by pointer: the instance lives until the factory is replaced (start-up, tests).
  using ScriptImmortal = void;
  virtual ~PlatformInterface() = default;
  // The implementation, made on first access by the installed factory (the base without one).
  static PlatformInterface& Instance();
  // Replaces the factory and drops the current instance (start-up and tests).
  static void SetFactory(std::function<std::unique_ptr<PlatformInterface>()> factory);

  virtual bool IsSystemIOS() { return false; }
  virtual int GetChannel() { return static_cast<int>(Channels::GOOGLEPLAY); }
  virtual std::string GetLocale() { return "zh_CN"; }
  virtual std::string GetCountry() { return "CN"; }
  virtual std::string GenerateUUID();
  virtual std::string GetMCC() { return {}; }
  virtual std::string GetMNC() { return {}; }
  virtual std::string GetVendorID();
  virtual std::string GetVendorIDFromKeychain() { return {}; }
  virtual std::string GetDeviceModel();
  virtual std::string GetOSName();
  virtual std::string GetOSVersion() { return GetOSNameBase(); }
  virtual std::string GetPackageName();
  virtual std::string GetAdvertisingIdentifier() { return {}; }
  virtual std::string GetIMEI() { return {}; }
  virtual std::string GetAndroidDeviceID() { return GetVendorID(); }
  virtual std::string GetMacAddress() { return {}; }
  virtual bool HasNotch() { return false; }
  virtual std::string GetCurrentLanguage() { return "zh_CN"; }
  virtual std::string GetStringFromClipboard();
  virtual void SetString2Clipboard(const std::string& text);
  virtual std::string GetFcmToken() { return {}; }
  // Absent (null) when the activity was started without a data URI.
  virtual std::optional<std::string> GetDeeplinkUri() { return std::string(); }
  virtual void OpenAppSettings() {}
  virtual bool IsAppInstalled(const std::string& /*target*/) { return false; }

 protected:
  // The engine's operating-system description (what the base GetOSName answers).
  static std::string GetOSNameBase();
};

}  // namespace Tandem
