// Analytics events and crash-log breadcrumbs (namespace Tandem). The base class does nothing;
// the Android variant (sdk/FirebaseManagerAndroid) forwards to the gorse.FirebaseUtil plug-in
// and is installed as the factory of Instance() when the variant setting says Android. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Tandem {

class FirebaseManager {
 public:
  // Scripts hold it by pointer: the instance lives until the factory is replaced (start-up, tests).
  using ScriptImmortal = void;
  virtual ~FirebaseManager() = default;
  static FirebaseManager& Instance();
  static void SetFactory(std::function<std::unique_ptr<FirebaseManager>()> factory);

  virtual void SetUserId(const std::string& /*uid*/) {}
  virtual void SetUserProperty(const std::string& /*key*/, const std::string& /*value*/) {}
  virtual void LogLevelUpEvent(int32_t /*newLevel*/) {}
  virtual void LogEvent(const std::string& /*evt*/, const std::string& /*jsonData*/) {}
  virtual void CrashlyticsLog(const std::string& /*message*/) {}
  virtual void CrashlyticsSetKeyValue(const std::string& /*key*/, const std::string& /*value*/) {}
};

}  // namespace Tandem
