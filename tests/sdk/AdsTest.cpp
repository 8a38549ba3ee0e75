// Rewarded-video shows as scripts receive them: every callback sequence of a show and the
// close record it yields, show when nothing is ready, repeated closes, and the app key setting.
#include <gtest/gtest.h>

#include "boot/core/Settings.h"
#include "platform/services/RewardedAds.h"
#include "sdk/AdManager.h"
#include "tests/sdk/SdkHostSupport.h"

namespace {

using sdk_test::SdkHost;
using Tandem::AdManager;
using Tandem::RVShowStatus;

// One row of the table. The reward and message are compared only when a close record is expected,
// so they mean nothing in a row with 0 closes.
struct Sequence {
  const char* name;
  const char* steps;  // one show's events
  int closes;         // close records expected
  int reward;
  const char* message;
};

// The reward code depends on how far the show got: a failure gives -2 before opening, -1 after
// opening and 100 after starting. A click counts only after the reward (5 instead of 4), and a
// reward arriving after the close leaves the record at 3. The message joins description and code,
// so "No fill" with 520 becomes "No fill(520).".
TEST(AdsTest, EveryShowSequence) {
  const Sequence rows[] = {
      {"normal", R"(["opened","started","ended","rewarded","closed"])", 1, 4, ""},
      {"click after reward", R"(["opened","started","ended","rewarded","clicked","closed"])", 1, 5, ""},
      {"click before reward", R"(["opened","started","clicked","ended","rewarded","closed"])", 1, 4, ""},
      {"failed before open", R"([{"event":"showFailed","code":520,"description":"No fill"},"closed"])", 1, -2, "No fill(520)."},
      {"failed after open", R"(["opened",{"event":"showFailed","code":1,"description":"Load"},"closed"])", 1, -1, "Load(1)."},
      {"failed after start", R"(["opened","started",{"event":"showFailed","code":7,"description":"X"},"closed"])", 1, 100, "X(7)."},
      {"reward after close", R"(["opened","started","ended","closed","rewarded"])", 1, 3, ""},
      {"failed, never closed", R"([{"event":"showFailed","code":2,"description":"gone"}])", 0, 0, ""},
      {"closed twice", R"(["opened","started","ended","rewarded","closed","closed"])", 1, 4, ""},
  };
  for (const Sequence& row : rows) {
    SCOPED_TRACE(row.name);
    // Short names stand for steps with the default timing.
    std::string steps = row.steps;
    // Expands each bare name into an event object, so "opened" becomes {"event":"opened"}.
    // Failures are written out in full in the table because they carry a code and a description.
    for (const char* e : {"opened", "started", "ended", "rewarded", "clicked", "closed"}) {
      std::string q = std::string("\"") + e + "\"";
      for (size_t at = steps.find(q); at != std::string::npos; at = steps.find(q, at + 1)) {
        // A name right after a colon is already the value of an "event" key and must not be
        // wrapped again.
        if (at > 0 && steps[at - 1] == ':') continue;
        std::string full = "{\"event\":" + q + "}";
        steps.replace(at, q.size(), full);
        // Moves to the closing brace of the inserted object, so the search resumes behind it.
        at += full.size() - 1;
      }
    }
    // The steps are themselves a JSON array, so "shows" holds exactly one show.
    SdkHost sdk(R"({"ads":{"shows":[)" + steps + "]}}");
    AdManager* ads = sdk.mgr->adManager.get();
    ASSERT_NE(ads, nullptr);
    ASSERT_TRUE(sdk.Until([&] { return ads->IsRVReady(); }));
    EXPECT_TRUE(ads->ShowRV());
    // No frame has run since ShowRV, so no callback has changed the status yet.
    EXPECT_EQ(ads->adReward(), RVShowStatus::Init);
    // A fixed number of frames instead of waiting for a close: some rows expect none, and a second
    // record from a repeated close needs time to appear.
    sdk.Frames(30);
    ASSERT_EQ(sdk.got.closes.size(), static_cast<size_t>(row.closes));
    if (row.closes > 0) {
      EXPECT_EQ(sdk.got.closes[0]->Reward, row.reward);
      EXPECT_EQ(sdk.got.closes[0]->Message, row.message);
    }
    EXPECT_TRUE(sdk.host().errors().empty());
  }
}

// The first show fails on purpose, leaving a status and a message behind. Only then can the
// refused second show prove that it resets both.
TEST(AdsTest, ShowWhenNotReadyResetsTheStatusAndRaisesNothing) {
  SdkHost sdk(R"({"ads":{"availability":[{"event":"available","after":0},{"event":"unavailable","after":1}],
                  "shows":[["opened",{"event":"showFailed","code":3,"description":"d"},"closed"]]}})");
  AdManager* ads = sdk.mgr->adManager.get();
  ASSERT_TRUE(sdk.Until([&] { return ads->IsRVReady(); }));
  ads->ShowRV();
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.closes.size() == 1; }));
  EXPECT_EQ(ads->adReward(), RVShowStatus::Failed_UnStart);
  EXPECT_EQ(ads->message(), "d(3).");
  ASSERT_TRUE(sdk.Until([&] { return !ads->IsRVReady(); }));
  EXPECT_FALSE(ads->ShowRV());
  EXPECT_EQ(ads->adReward(), RVShowStatus::Init);
  EXPECT_EQ(ads->message(), "");
  // Gives a wrongly raised close record time to arrive before the count is checked.
  sdk.Frames(10);
  EXPECT_EQ(sdk.got.closes.size(), 1u);
  // Still 1: the refused show never reached the SDK.
  EXPECT_EQ(services::RewardedAds::Instance().showsRequested(), 1);
  // Availability went true then false: two ready records, in that order.
  ASSERT_EQ(sdk.got.ready.size(), 2u);
  EXPECT_TRUE(sdk.got.ready[0]->Ready);
  EXPECT_FALSE(sdk.got.ready[1]->Ready);
}

// The key is set before the host is made, because the checks follow its construction directly,
// without running a frame. The key must reach the SDK but appear in no log line.
TEST(AdsTest, InitValidatesAndUsesTheAppKeySetting) {
  Settings::Instance().Set("ADS_APP_KEY", "0123abcd");
  SdkHost sdk("{}");
  auto& stand = services::RewardedAds::Instance();
  EXPECT_TRUE(stand.integrationValidated());
  EXPECT_EQ(stand.appKey().value_or(""), "0123abcd");
  EXPECT_TRUE(sdk.host().Logged(services::RewardedAds::kPluginVersion));
  for (const auto& line : sdk.host().texts()) EXPECT_EQ(line.find("0123abcd"), std::string::npos) << line;
}

}  // namespace

namespace {

// Each injected change gets its own frame, so the SDK sees both, in order.
TEST(AdsTest, PauseAndResumeReachTheSdk) {
  SdkHost sdk("{}");
  sdk.host().loop().InjectPause(true);
  sdk.Frames(1);
  sdk.host().loop().InjectPause(false);
  sdk.Frames(1);
  EXPECT_EQ(services::RewardedAds::Instance().pauses(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(sdk.host().Logged("AdManager OnApplicationPause true"));
}

}  // namespace
