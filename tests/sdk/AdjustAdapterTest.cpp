// Attribution: the start-up step's configuration, callback-parameter positions over the call
// sequence of the reusable event, the overseas-edition switch, and SDK errors that never get out.
#include <gtest/gtest.h>

#include "boot/core/PlatformInterface.h"
#include "boot/core/ProjectConfig.h"
#include "boot/core/Settings.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/services/Attribution.h"
#include "sdk/AdjustAdapter.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using services::AttributionConfig;
using services::AttributionSdk;
using Params = std::vector<std::string>;

// Fake platform whose two answers are fixed at construction, so a test decides which channel and
// which system the adapter sees.
class Channel final : public Tandem::PlatformInterface {
 public:
  Channel(int channel, bool ios) : m_channel(channel), m_ios(ios) {}
  int GetChannel() override { return m_channel; }
  bool IsSystemIOS() override { return m_ios; }

 private:
  int m_channel;
  bool m_ios;
};

// The SDK, the adapter, the settings, the platform factory and the preferences are all
// process-wide, so whatever one test leaves in them would reach the next. The fixture therefore
// resets state on both sides of each test.
class AdjustAdapterTest : public ::testing::Test {
 protected:
  // As a member, the harness exists before SetUp runs and is destroyed after TearDown, so it
  // covers both resets.
  gorse::test::EngineHarness harness;
  AttributionSdk& sdk = AttributionSdk::Instance();
  void SetUp() override {
    sdk.Reset();
    AdjustAdapter::Reset();
    ProjectConfig::IS_TEST_MODE = false;
  }
  // Undoes more than SetUp prepares: settings, the platform factory and preferences are changed
  // inside the tests themselves, for example by UseChannel.
  void TearDown() override {
    sdk.Reset();
    AdjustAdapter::Reset();
    Settings::Instance().Clear();
    Tandem::PlatformInterface::SetFactory(nullptr);
    ProjectConfig::IS_TEST_MODE = false;
    engine::PlayerPrefs::DeleteAll();
  }
  // Captures by value, because the factory is called after this function has returned; each call
  // makes a new Channel with the same answers.
  static void UseChannel(int channel, bool ios = false) {
    Tandem::PlatformInterface::SetFactory([=] { return std::make_unique<Channel>(channel, ios); });
  }
  // Gives an empty list when nothing was sent, so that a lost event fails the comparison instead
  // of calling back() on an empty vector.
  Params Last() {
    auto sent = sdk.SentEvents();
    return sent.empty() ? Params{} : sent.back().callbackParameters;
  }
};

// Everything is set before StartSdk, and the configuration is read back from the SDK rather than
// from the adapter.
TEST_F(AdjustAdapterTest, StartUsesTheSettingsAndTheBuildsMode) {
  Settings::Instance().Set("ATTRIBUTION_APP_TOKEN", "tok123456789");
  // Five numbers: the first becomes the secret id (7), the other four fill secretInfo in order.
  // The last is the largest 32-bit unsigned value, which a signed 32-bit parse could not hold.
  Settings::Instance().Set("ATTRIBUTION_APP_SECRET", "7,1,2,3,4294967295");
  ProjectConfig::IS_TEST_MODE = true;
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  auto c = sdk.config();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->appToken, "tok123456789");
  EXPECT_EQ(c->environment, AttributionConfig::Environment::Sandbox);
  EXPECT_EQ(c->logLevel, AttributionConfig::LogLevel::Verbose);
  EXPECT_TRUE(c->launchDeferredDeeplink);
  EXPECT_EQ(c->secretId, 7);
  EXPECT_EQ(c->secretInfo, (std::array<uint32_t, 4>{1, 2, 3, 4294967295u}));
  EXPECT_TRUE(sdk.started());
}

// The secret has three numbers where the accepted form above has five. The start must still
// succeed, and the log may name the setting but never quote its value. With test mode off, the
// environment is Production and the log level Info.
TEST_F(AdjustAdapterTest, BadCredentialSettingsAreNamedNeverShownAndTheBuiltInsServe) {
  Settings::Instance().Set("ATTRIBUTION_APP_TOKEN", "sh0rt");
  Settings::Instance().Set("ATTRIBUTION_APP_SECRET", "1,2,3");
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  EXPECT_EQ(sdk.config()->environment, AttributionConfig::Environment::Production);
  EXPECT_EQ(sdk.config()->logLevel, AttributionConfig::LogLevel::Info);
  EXPECT_TRUE(harness.Logged("ATTRIBUTION_APP_TOKEN"));
  EXPECT_TRUE(harness.Logged("ATTRIBUTION_APP_SECRET"));
  // Looks through all captured lines, whatever their level, since a value leaked in a plain info
  // line would be just as bad.
  for (const auto& line : harness.lines()) {
    EXPECT_EQ(line.text.find("sh0rt"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("1,2,3"), std::string::npos) << line.text;
  }
}

// The refusal shows in both places: StartSdk returns false and the SDK was never started.
TEST_F(AdjustAdapterTest, IosSkipsTheStart) {
  UseChannel(61, true);
  EXPECT_FALSE(AdjustAdapter::StartSdk());
  EXPECT_FALSE(sdk.started());
}

// The parameters form a flat list of alternating keys and values, and whole lists are compared, so
// a pair that moves, doubles or lingers fails the test.
TEST_F(AdjustAdapterTest, ParameterPositionsOverTheCallSequence) {
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  sdk.SetAdid("adid-A");
  engine::PlayerPrefs::SetInt("FirstOpenTime", 1700000000);
  struct Step {
    const char* event;
    const char* uid;
    const char* time;
    bool withOpenTime;
    Params expected;
  };
  // The rows depend on each other, because one event object is reused between calls. Call 0 yields
  // 6 entries, call 1 appends the open time as entries 6 and 7, call 2 still has 8, and call 3
  // must drop the pair again and return to 6.
  const std::vector<Step> steps = {
      // The first call makes three pairs; withOpenTime has no effect yet.
      {"login", "u1", "100", true, {"af_customer_user_id", "u1", "service_time", "100", "adjust_uid", "adid-A"}},
      {"login", "u2", "200", true,
       {"af_customer_user_id", "u2", "service_time", "200", "adjust_uid", "adid-A", "first_open_time", "1700000000"}},
      // Rewritten in place at position 7.
      {"pay", "u3", "300", true,
       {"af_customer_user_id", "u3", "service_time", "300", "adjust_uid", "adid-A", "first_open_time", "1700000000"}},
      {"pay", "u4", "400", false, {"af_customer_user_id", "u4", "service_time", "400", "adjust_uid", "adid-A"}},
      {"pay", "u5", "500", false, {"af_customer_user_id", "u5", "service_time", "500", "adjust_uid", "adid-A"}},
  };
  // The index drives changes between calls: from call 1 on the SDK reports another id, yet the
  // remaining rows still expect adid-A.
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (i == 1) sdk.SetAdid("adid-B");  // the reusable event keeps the id it was made with
    if (i == 2) engine::PlayerPrefs::SetInt("FirstOpenTime", 1700000000);
    AdjustAdapter::TrackEventWithUidAndTime(s.event, s.uid, s.time, s.withOpenTime);
    EXPECT_EQ(Last(), s.expected) << "call " << i;
    EXPECT_EQ(sdk.SentEvents().back().token, s.event) << "call " << i;
  }
  // Each call sends exactly one event, so reuse neither swallows nor repeats any.
  EXPECT_EQ(sdk.SentEvents().size(), steps.size());
}

// The first call only creates the reusable event, as the open time is not added there; the second
// appends the pair. Its value is the last entry, and without a stored preference it reads "0".
TEST_F(AdjustAdapterTest, AbsentFirstOpenTimeIsZero) {
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  AdjustAdapter::TrackEventWithUidAndTime("e", "u", "1", false);
  AdjustAdapter::TrackEventWithUidAndTime("e", "u", "2", true);
  EXPECT_EQ(Last().back(), "0");
}

// The channel changes after the start while the SDK keeps its id and attribution, so the empty
// texts show that the edition is checked at each call, not remembered from the start.
TEST_F(AdjustAdapterTest, OffTheOverseasEditionNothingIsSentAndTextsAreEmpty) {
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  sdk.SetAdid("adid-A");
  sdk.SetAttribution(services::AttributionInfo{"Facebook Installs", "abc"});
  EXPECT_EQ(AdjustAdapter::GetAdid(), "adid-A");
  EXPECT_EQ(AdjustAdapter::GetNetworkName(), "Facebook Installs");
  EXPECT_EQ(AdjustAdapter::GetTrackerName(), "abc");
  UseChannel(12);
  EXPECT_EQ(AdjustAdapter::GetAdid(), "");
  EXPECT_EQ(AdjustAdapter::GetNetworkName(), "");
  AdjustAdapter::TrackEvent("x");
  AdjustAdapter::TrackEventWithUidAndTime("x", "u", "1", true);
  EXPECT_TRUE(sdk.SentEvents().empty());
  // A refused call must not create the reusable event either.
  EXPECT_FALSE(AdjustAdapter::_trackEvent);
}

// FailNext makes the next call of the named SDK method fail with the given text. The adapter
// catches it, logs it behind "attribution: " and returns an empty text, even though an id is set.
TEST_F(AdjustAdapterTest, SdkErrorsBecomeErrorLinesAndEmptyTexts) {
  ASSERT_TRUE(AdjustAdapter::StartSdk());
  sdk.SetAdid("adid-A");
  sdk.FailNext("Adid", "device id service down");
  EXPECT_EQ(AdjustAdapter::GetAdid(), "");
  sdk.FailNext("TrackEvent", "queue full");
  AdjustAdapter::TrackEvent("lost");
  EXPECT_TRUE(sdk.SentEvents().empty());
  auto errors = harness.errors();
  // Stops the test here on a wrong count, because the next lines index the list.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "attribution: device id service down");
  EXPECT_EQ(errors[1], "attribution: queue full");
  // Without attribution yet, the names are empty.
  EXPECT_EQ(AdjustAdapter::GetNetworkName(), "");
}

}  // namespace
