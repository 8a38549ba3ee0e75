// The SDK layer's host module.
#include "sdk/SdkModule.h"

#include "boot/core/ProjectConfig.h"
#include "boot/core/Settings.h"
#include "platform/android/JavaBridge.h"
#include "platform/engine/Log.h"
#include "platform/services/CallbackScheduler.h"
#include "platform/services/InstallReferrerService.h"
#include "platform/services/ScenarioDriver.h"
#include "sdk/AdManager.h"
#include "sdk/AdjustAdapter.h"
#include "sdk/FacebookManager.h"
#include "sdk/InstallReferrerClient.h"
#include "sdk/LoginClient.h"
#include "sdk/PlatformVariant.h"

namespace Tandem {

namespace {

// The phone's SDKs are process-wide; every host starts the layer afresh, after the last one's
// SDK threads are joined.
void ResetSources() {
  // Runs at both ends of a host's life: at start to clear what an earlier host in this process
  // left behind, and at shutdown so that its state does not outlive it. A new process-wide source
  // with state of its own belongs in this list.
  AdjustAdapter::Reset();
  FacebookManager::Instance().Reset();
  LoginClient::Instance().Reset();
  InstallReferrerClient::Instance().Reset();
}

// Returns false only when a scenario file is named but does not load; the loader then has the
// error pointer to explain why. That return comes before Apply, so a bad file changes neither the
// services nor the sources.
bool StartServices(std::string* error) {
  // Left as constructed when no file is named, and these defaults are then applied like a loaded
  // scenario.
  services::Scenario scenario;
  std::string path = Settings::Instance().GetString(kSdkScenarioSetting, "");
  if (!path.empty()) {
    if (!services::ScenarioDriver::Load(path, scenario, error)) return false;
    engine::Log::Infof("sdk: scenario {} ({} login, {} show, {} referrer answer(s))", path, scenario.logins.size(),
                       scenario.shows.size(), scenario.referrers.size());
  }
  // Applied even without a file, so that a scenario from an earlier host in the same process is
  // replaced by the defaults.
  services::ScenarioDriver::Apply(scenario);
  // On the Android variant the referrer plug-in answers as the scenario says.
  if (android::JavaBridge::Instance().HasClass(services::InstallReferrerService::kPluginClass))
    services::InstallReferrerService::Instance().InstallPlugin();
  ResetSources();
  return true;
}

}  // namespace

// The start steps depend on each other: configuration, then variant, then services. A false from
// either of the last two stops the start.
boot::HostModule SdkModule() {
  return {
      .name = "sdk",
      .settings = {{"PLATFORM_VARIANT", "\"base\" (off-device answers) or \"android\" (Java bridge stand-ins)"},
                   {"DEVICE_PROFILE", "device profile JSON answering the Android stand-ins"},
                   {"CLIENT_VERSION", "client version shown to the player"},
                   {"IS_TEST_MODE", "test build switch"},
                   {"IS_LOG_ENABLED", "log output switch"},
                   {"NET_CLIENT_HEADER_KEY", "name of the client identification header"},
                   {kSdkScenarioSetting, "SDK scenario file: the phone SDK stand-ins' outcomes (docs/sdk-scenarios.md)"},
                   {AdjustAdapter::kAppTokenSetting, "the app's token at the attribution service (12 characters)", true},
                   {AdjustAdapter::kAppSecretSetting, "the app's attribution secret: \"ID,N1,N2,N3,N4\"", true},
                   {AdManager::kAppKeySetting, "the app key at the rewarded-video service (8 hex digits)", true}},
      .start =
          [](boot::HostContext&, std::string* error) {
            ProjectConfig::LoadFromSettings();
            // Has to come before StartServices, which asks the Java bridge whether the referrer
            // plug-in's class exists; that answer depends on the variant installed here.
            if (!InstallPlatformVariant(error)) return false;
            return StartServices(error);
          },
      // The stand-ins' callbacks due this frame run now, so what they queue is drained by
      // SDKManager next frame.
      .drain = [](boot::HostContext&) { services::CallbackScheduler::Instance().Tick(); },
      .shutdown =
          [](boot::HostContext&, std::string*) {
            services::ScenarioDriver::Shutdown();
            ResetPlatformVariant();
            ResetSources();
            return true;
          },
  };
}

}  // namespace Tandem
