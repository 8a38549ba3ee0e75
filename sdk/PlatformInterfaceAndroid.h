// The Android answers of the platform queries, through the gorse.Platform plug-in and the
// current activity (platform/android). Every query goes to the plug-in anew; a Java error
// propagates to the caller as android::JavaError.
#pragma once

#include "boot/core/PlatformInterface.h"
#include "platform/android/JavaBridge.h"

namespace Tandem {

class PlatformInterfaceAndroid final : public PlatformInterface {
 public:
  PlatformInterfaceAndroid();

  std::string GetLocale() override;
  std::string GetCountry() override;
  std::string GetMCC() override;
  std::string GetMNC() override;
  std::string GetOSName() override { return "Android"; }
  std::string GetOSVersion() override;
  std::string GetAdvertisingIdentifier() override;
  std::string GetMacAddress() override;
  bool HasNotch() override;
  std::string GetCurrentLanguage() override;
  std::string GetFcmToken() override;
  std::optional<std::string> GetDeeplinkUri() override;
  void OpenAppSettings() override;
  bool IsAppInstalled(const std::string& target) override;

 private:
  std::string Text(const char* method);
  android::JavaObjectPtr m_activity;  // taken from the bridge when constructed
  std::string m_plugin = "gorse.Platform";
};

}  // namespace Tandem
