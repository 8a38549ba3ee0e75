// Device queries and the crash-log facade in both variants: base answers, and the Android
// variant's plug-in calls (journal) with their arguments.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "boot/core/FirebaseManager.h"
#include "boot/core/PlatformInterface.h"
#include "boot/core/Settings.h"
#include "platform/android/PluginStandIns.h"
#include "platform/engine/Files.h"
#include "sdk/PlatformVariant.h"
#include "tests/support/TempDir.h"

namespace {

using android::PluginStandIns;

class PlatformVariantTest : public ::testing::Test {
 protected:
  gorse::test::TempDir dir;
  // The base tests install without setting PLATFORM_VARIANT first, so an "android" left over from
  // an earlier test would change what they get.
  void TearDown() override {
    Tandem::ResetPlatformVariant();
    Settings::Instance().Clear();
  }
  // The profile has to be on disk before the install, because Settings carries only its path. A
  // second call within one test overwrites device.json and installs again with the new answers.
  void Android(std::string profile) {
    ASSERT_TRUE(engine::WriteFileAtomic(dir / "device.json", profile));
    Settings::Instance().Set("PLATFORM_VARIANT", "android");
    Settings::Instance().Set("DEVICE_PROFILE", (dir / "device.json").string());
    std::string error;
    ASSERT_TRUE(Tandem::InstallPlatformVariant(&error)) << error;
  }
  // Gives one line per journal entry, with commas between arguments and empty parentheses when
  // there are none. Quotes and suffixes come from the journalled argument text, not from here: a
  // string argument reads isAppInstalled("x.y") and a long reads logLevelUpEvent(7L).
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const auto& e : PluginStandIns::Instance().Journal()) {
      std::string line = e.className + "." + e.method + "(";
      for (size_t i = 0; i < e.args.size(); ++i) line += (i ? "," : "") + e.args[i];
      out.push_back(line + ")");
    }
    return out;
  }
};

TEST_F(PlatformVariantTest, BaseVariantAnswersOffDevice) {
  std::string error;
  ASSERT_TRUE(Tandem::InstallPlatformVariant(&error));
  auto& p = Tandem::PlatformInterface::Instance();
  EXPECT_EQ(p.GetLocale(), "zh_CN");
  // Off Android the two queries share one text, so they are compared with each other instead of
  // with a literal.
  EXPECT_EQ(p.GetOSName(), p.GetOSVersion());
  Tandem::FirebaseManager::Instance().LogLevelUpEvent(7);  // does nothing
  EXPECT_TRUE(PluginStandIns::Instance().Journal().empty());
  // An unknown variant name fails the install, and the message names the setting to correct.
  Settings::Instance().Set("PLATFORM_VARIANT", "ios");
  EXPECT_FALSE(Tandem::InstallPlatformVariant(&error));
  EXPECT_NE(error.find("PLATFORM_VARIANT"), std::string::npos);
}

// Every query off Android, as the device table gives it, and none of them reaches a plug-in.
TEST_F(PlatformVariantTest, BaseVariantAnswersEveryQueryFromTheTable) {
  std::string error;
  ASSERT_TRUE(Tandem::InstallPlatformVariant(&error)) << error;
  auto& p = Tandem::PlatformInterface::Instance();
  EXPECT_FALSE(p.IsSystemIOS());
  EXPECT_EQ(p.GetChannel(), 60);
  EXPECT_EQ(p.GetLocale(), "zh_CN");
  EXPECT_EQ(p.GetCountry(), "CN");
  EXPECT_EQ(p.GetCurrentLanguage(), "zh_CN");
  const std::string uuid = p.GenerateUUID();
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    // Hyphens at 8, 13, 18 and 23 split the 36 characters into groups of 8-4-4-4-12. isxdigit also
    // accepts A to F, hence the extra isupper test; the casts are needed because the cctype
    // functions are undefined for negative char values.
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(uuid[i], '-') << uuid;
    else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) && !std::isupper(static_cast<unsigned char>(uuid[i]))) << uuid;
  }
  EXPECT_NE(p.GenerateUUID(), uuid);
  for (const std::string& empty : {p.GetMCC(), p.GetMNC(), p.GetVendorIDFromKeychain(), p.GetAdvertisingIdentifier(),
                                   p.GetIMEI(), p.GetMacAddress(), p.GetFcmToken()})
    EXPECT_EQ(empty, "");
  EXPECT_FALSE(p.GetVendorID().empty());
  EXPECT_EQ(p.GetAndroidDeviceID(), p.GetVendorID());
  EXPECT_FALSE(p.GetDeviceModel().empty());
  EXPECT_FALSE(p.GetOSName().empty());
  EXPECT_EQ(p.GetOSVersion(), p.GetOSName());
  EXPECT_EQ(p.GetPackageName(), "com.gorse.game");
  EXPECT_FALSE(p.HasNotch());
  EXPECT_EQ(p.GetDeeplinkUri(), std::optional<std::string>(""));  // empty text, not null, off Android
  p.SetString2Clipboard("copied");
  EXPECT_EQ(p.GetStringFromClipboard(), "copied");
  p.OpenAppSettings();
  EXPECT_FALSE(p.IsAppInstalled("x.y"));
  // Checked last so that it also covers calls with no answer to compare, such as OpenAppSettings.
  EXPECT_TRUE(PluginStandIns::Instance().Journal().empty());
}

TEST_F(PlatformVariantTest, AndroidVariantCallsEveryPluginMethodAnew) {
  Android(R"({"locale":"de_DE","country":"DE","mcc":"262","mnc":"01","language":"de","osVersion":"13",
              "googleAdid":"ad-1","mac":"m","fcmToken":"t","hasNotch":true,"installedPackages":["x.y"]})");
  auto& p = Tandem::PlatformInterface::Instance();
  EXPECT_EQ(p.GetLocale(), "de_DE");
  EXPECT_EQ(p.GetCountry(), "DE");
  EXPECT_EQ(p.GetMCC(), "262");
  EXPECT_EQ(p.GetMNC(), "01");
  // Answered without a plug-in: the journal below has getOSVersion but no entry for the name.
  EXPECT_EQ(p.GetOSName(), "Android");
  EXPECT_EQ(p.GetOSVersion(), "13");
  EXPECT_EQ(p.GetAdvertisingIdentifier(), "ad-1");
  EXPECT_EQ(p.GetMacAddress(), "m");
  EXPECT_TRUE(p.HasNotch());
  EXPECT_EQ(p.GetCurrentLanguage(), "de");
  EXPECT_EQ(p.GetFcmToken(), "t");
  p.OpenAppSettings();
  EXPECT_TRUE(p.IsAppInstalled("x.y"));
  EXPECT_EQ(p.GetChannel(), 60);  // base answer: not a plug-in call
  EXPECT_EQ(p.GetCountry(), "DE");  // asked again, not cached
  // The whole journal is compared at once, so an extra, missing or reordered call fails the test
  // too.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "gorse.Platform.getLocale()", "gorse.Platform.getCountry()", "gorse.Platform.getMCC()",
                         "gorse.Platform.getMNC()", "gorse.Platform.getOSVersion()", "gorse.Platform.getGoogleAdid()",
                         "gorse.Platform.getMA()", "gorse.Platform.hasNotch()", "gorse.Platform.getLanguage()",
                         "gorse.Platform.getFcmToken()", "gorse.Platform.openAppSettings()",
                         "gorse.Platform.isAppInstalled(\"x.y\")", "gorse.Platform.getCountry()"}));
}

// A profile without a deeplink gives nullopt here, where the base variant gives an empty string,
// so callers can meet both forms of "no link".
TEST_F(PlatformVariantTest, AndroidDeeplinkIsNullWithoutDataAndTheUriWithIt) {
  Android("{}");
  EXPECT_EQ(Tandem::PlatformInterface::Instance().GetDeeplinkUri(), std::nullopt);
  Android(R"({"deeplink":"gorse://x"})");
  EXPECT_EQ(Tandem::PlatformInterface::Instance().GetDeeplinkUri(), "gorse://x");
}

// The level 7 is journalled as 7L, a Java long, and the event's JSON goes through as one string
// argument whose inner quotes the journal leaves unescaped.
TEST_F(PlatformVariantTest, AndroidFirebaseForwardsInOrderWithTheLevelWidened) {
  Android("{}");
  auto& f = Tandem::FirebaseManager::Instance();
  f.SetUserId("u1");
  f.SetUserProperty("k", "v");
  f.LogLevelUpEvent(7);
  f.LogEvent("buy", R"({"gold":5})");
  f.CrashlyticsLog("crumb");
  f.CrashlyticsSetKeyValue("a", "b");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"gorse.FirebaseUtil.setUserId(\"u1\")",
                                               "gorse.FirebaseUtil.setUserProperty(\"k\",\"v\")",
                                               "gorse.FirebaseUtil.logLevelUpEvent(7L)",
                                               "gorse.FirebaseUtil.logEvent(\"buy\",\"{\"gold\":5}\")",
                                               "gorse.FirebaseUtil.crashlyticsLog(\"crumb\")",
                                               "gorse.FirebaseUtil.crashlyticsSetKeyValue(\"a\",\"b\")"}));
}

TEST_F(PlatformVariantTest, APluginErrorPropagatesToTheCaller) {
  Android("{}");
  // The error is tied to one class and method, and it reaches the caller as a C++ JavaError
  // instead of an empty country.
  PluginStandIns::Instance().InjectError("gorse.Platform", "getCountry", "java.lang.RuntimeException", "boom");
  EXPECT_THROW(Tandem::PlatformInterface::Instance().GetCountry(), android::JavaError);
}

TEST_F(PlatformVariantTest, AnUnreadableProfileIsAnError) {
  Settings::Instance().Set("PLATFORM_VARIANT", "android");
  // none.json is not written, so the install returns false with a message rather than succeeding
  // with empty answers.
  Settings::Instance().Set("DEVICE_PROFILE", (dir / "none.json").string());
  std::string error;
  EXPECT_FALSE(Tandem::InstallPlatformVariant(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
