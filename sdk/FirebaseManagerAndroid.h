// Analytics and crash-log calls forwarded to the gorse.FirebaseUtil plug-in (platform/android),
// arguments in the same order; the level widened to 64 bits. Java errors propagate.
#pragma once

#include "boot/core/FirebaseManager.h"

namespace Tandem {

class FirebaseManagerAndroid final : public FirebaseManager {
 public:
  void SetUserId(const std::string& uid) override;
  void SetUserProperty(const std::string& key, const std::string& value) override;
  void LogLevelUpEvent(int32_t newLevel) override;
  void LogEvent(const std::string& evt, const std::string& jsonData) override;
  void CrashlyticsLog(const std::string& message) override;
  void CrashlyticsSetKeyValue(const std::string& key, const std::string& value) override;

 private:
  std::string m_plugin = "gorse.FirebaseUtil";
};

}  // namespace Tandem
