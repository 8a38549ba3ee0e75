// The Java bridge contract and the plug-in stand-ins: typed calls, construction, proxies,
// the activity's intent, the journal, injected errors and onReceive from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/android/PluginStandIns.h"

namespace android {
namespace {

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceProfile p;
    p.country = "DE";
    p.hasNotch = true;
    p.installedPackages = {"com.whatsapp"};
    p.deeplink = "gorse://invite/42";
    PluginStandIns::Instance().Install(p);
  }
  void TearDown() override { PluginStandIns::Instance().Uninstall(); }
  JavaBridge& bridge = JavaBridge::Instance();
};

// Makes five calls in a fixed order and then checks the journal by position, so a call added in
// between shifts the indexes below.
TEST_F(StandInTest, StaticCallsAnswerFromTheProfileAndAreJournaled) {
  EXPECT_EQ(JavaAs<std::string>(bridge.CallStatic("gorse.Platform", "getCountry")), "DE");
  EXPECT_TRUE(JavaAs<bool>(bridge.CallStatic("gorse.Platform", "hasNotch")));
  EXPECT_TRUE(JavaAs<bool>(bridge.CallStatic("gorse.Platform", "isAppInstalled", {std::string("com.whatsapp")})));
  EXPECT_FALSE(JavaAs<bool>(bridge.CallStatic("gorse.Platform", "isAppInstalled", {std::string("com.other")})));
  // The argument is int64_t on purpose, since Java's long is expected; the journal shows it as 7L.
  bridge.CallStatic("gorse.FirebaseUtil", "logLevelUpEvent", {int64_t{7}});
  auto journal = PluginStandIns::Instance().Journal();
  // An ASSERT and not an EXPECT, because the lines below index up to 4 and would read past the end
  // of a shorter journal.
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].className, "gorse.Platform");
  EXPECT_EQ(journal[0].method, "getCountry");
  // Text is journaled inside quotes, which keeps the string "7" apart from a number 7.
  EXPECT_EQ(journal[2].args, std::vector<std::string>{"\"com.whatsapp\""});
  EXPECT_EQ(journal[4].args, std::vector<std::string>{"7L"});
}

TEST_F(StandInTest, WrongTypesUnknownNamesAndInjectedErrorsAreJavaErrors) {
  EXPECT_THROW(bridge.CallStatic("gorse.FirebaseUtil", "logLevelUpEvent", {int32_t{7}}), JavaError);  // int, not long
  EXPECT_THROW(bridge.CallStatic("gorse.Nothing", "x"), JavaError);
  EXPECT_THROW(bridge.CallStatic("gorse.Platform", "nothing"), JavaError);
  // Here the call itself succeeds and the conversion fails: a Java string read as a bool is an
  // error too.
  EXPECT_THROW(JavaAs<bool>(bridge.CallStatic("gorse.Platform", "getCountry")), JavaError);
  PluginStandIns::Instance().InjectError("gorse.Platform", "getLocale", "java.lang.SecurityException", "denied");
  try {
    bridge.CallStatic("gorse.Platform", "getLocale");
    // FAIL returns from the test and does not throw, so the catch below cannot swallow it.
    FAIL() << "no error";
  } catch (const JavaError& e) {
    EXPECT_EQ(e.javaClass(), "java.lang.SecurityException");
  }
  EXPECT_NO_THROW(bridge.CallStatic("gorse.Platform", "getLocale"));  // once only
  EXPECT_THROW(bridge.New("gorse.Platform"), JavaError);              // no public constructor
}

TEST_F(StandInTest, TheActivityCarriesTheLaunchIntentData) {
  auto activity = bridge.CurrentActivity();
  auto intent = JavaAs<JavaObjectPtr>(activity->Call("getIntent", {}));
  EXPECT_EQ(JavaStringOrNull(intent->Call("getDataString", {})), "gorse://invite/42");
  // Clears the launch data. The activity and the intent are then fetched again, so the test does
  // not rely on an intent obtained earlier following the change.
  bridge.SetIntentData(std::nullopt);
  intent = JavaAs<JavaObjectPtr>(bridge.CurrentActivity()->Call("getIntent", {}));
  EXPECT_EQ(JavaStringOrNull(intent->Call("getDataString", {})), std::nullopt);
}

TEST_F(StandInTest, TheReferrerClientAnswersThroughTheProxyOnAnotherThread) {
  // Starts at -1, so that "no answer came" cannot be mistaken for the expected 0.
  std::atomic<int> code{-1};
  std::string data;
  std::thread::id caller = std::this_thread::get_id(), answered;
  auto listener = bridge.Proxy("gorse.IKilnInstallReferrer", [&](std::string_view method, const JavaArgs& args) -> JavaValue {
    EXPECT_EQ(method, "onReceive");
    data = JavaAs<std::string>(args[1]);
    answered = std::this_thread::get_id();
    // Stored last: whoever sees the new code also sees the data and the thread id written before
    // it.
    code = JavaAs<int32_t>(args[0]);
    return {};
  });
  auto client = bridge.New("gorse.GorseInstallReferrerClient", {bridge.CurrentActivity(), listener});
  client->Call("start", {});
  // The callback writes to this test's locals by reference, so it must have finished before they
  // are read or go out of scope.
  ASSERT_TRUE(PluginStandIns::Instance().WaitForReferrers());
  EXPECT_EQ(code, 0);
  EXPECT_NE(data.find("utm_source"), std::string::npos);
  EXPECT_NE(answered, caller);
  auto journal = PluginStandIns::Instance().Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].method, "<init>");
  // Objects are journaled by class name. The extra parentheses keep the macro from splitting the
  // braces at the comma.
  EXPECT_EQ(journal[0].args, (std::vector<std::string>{"android.app.Activity", "gorse.IKilnInstallReferrer"}));
  EXPECT_EQ(journal[1].method, "start");
  // Constructors are matched by argument types; a single string fits none.
  EXPECT_THROW(bridge.New("gorse.GorseInstallReferrerClient", {std::string("x")}), JavaError);
}

// Also shows that a null error pointer is accepted when the caller does not want the text.
TEST(DeviceProfileTest, ParsesGivenFieldsAndKeepsDefaults) {
  auto p = DeviceProfile::Parse(R"({"country":"JP","hasNotch":true,"deeplink":"x://y","installedPackages":["a"],"mcc":"440"})", nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->country, "JP");
  EXPECT_TRUE(p->hasNotch);
  EXPECT_EQ(p->deeplink, "x://y");
  // The JSON sets mcc but not mnc, so 260 is the default that was kept.
  EXPECT_EQ(p->mnc, "260");
  std::string error;
  // Valid JSON is not enough: the top level must be an object.
  EXPECT_FALSE(DeviceProfile::Parse("[]", &error));
}

}  // namespace
}  // namespace android
