// The attribution SDK stand-in: configuration checks, start order, the journal of sent events
// and injected failures.
#include <gtest/gtest.h>

#include "platform/services/Attribution.h"
#include "platform/services/SdkError.h"

namespace {

using services::AttributionConfig;
using services::AttributionEvent;
using services::AttributionSdk;
using services::SdkError;

class AttributionTest : public ::testing::Test {
 protected:
  AttributionSdk& sdk = AttributionSdk::Instance();
  // The fixture's reference is to one process-wide instance, so state left by a test would leak
  // into the next; resetting on both sides keeps the tests independent of order.
  void SetUp() override { sdk.Reset(); }
  void TearDown() override { sdk.Reset(); }
  // The default token is exactly 12 characters long, the length the refusal message asks for, so
  // tests that are not about tokens get past Configure.
  static AttributionConfig Config(std::string token = "abcdefghijkl") {
    AttributionConfig c;
    c.appToken = std::move(token);
    return c;
  }
};

TEST_F(AttributionTest, ConfigureThenStartThenEventsReachTheJournal) {
  EXPECT_THROW(sdk.Start(), SdkError);
  EXPECT_THROW(sdk.TrackEvent({"early", {}}), SdkError);
  sdk.Configure(Config());
  sdk.Start();
  sdk.Start();  // harmless
  EXPECT_TRUE(sdk.started());
  AttributionEvent e{"level_up", {}};
  e.AddCallbackParameter("k", "v");
  sdk.TrackEvent(e);
  auto sent = sdk.SentEvents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].token, "level_up");
  // Callback parameters are kept as one flat list, key followed by value, so one added pair gives
  // two entries.
  EXPECT_EQ(sent[0].callbackParameters, (std::vector<std::string>{"k", "v"}));
  EXPECT_THROW(sdk.Configure(Config()), SdkError);  // after start
}

TEST_F(AttributionTest, ABadTokenIsRefusedWithoutShowingIt) {
  try {
    sdk.Configure(Config("s3cr3t"));
    FAIL() << "a 6-character token was accepted";
  } catch (const SdkError& e) {
    // The message has to state the length rule without echoing the rejected token, since error
    // text may end up in logs.
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("12 characters"), std::string::npos) << e.what();
  }
  // A refused configuration must not be stored, not even partly.
  EXPECT_FALSE(sdk.config());
}

TEST_F(AttributionTest, AttributionAndAdidAppearOnlyAfterStart) {
  sdk.SetAttribution(services::AttributionInfo{"Organic", "trk"});
  sdk.SetAdid("adid-1");
  // Values set before Start are held back: attribution reads as empty and the adid as an empty
  // string until the SDK has started.
  EXPECT_FALSE(sdk.Attribution());
  EXPECT_EQ(sdk.Adid(), "");
  sdk.Configure(Config());
  sdk.Start();
  EXPECT_EQ(sdk.Attribution()->network, "Organic");
  EXPECT_EQ(sdk.Adid(), "adid-1");
}

TEST_F(AttributionTest, AnInjectedFailureHitsOnlyTheNextCallOfThatMethod) {
  sdk.Configure(Config());
  sdk.Start();
  sdk.FailNext("Adid", "no device id service");
  EXPECT_THROW(sdk.Adid(), SdkError);
  EXPECT_NO_THROW(sdk.Adid());
}

TEST_F(AttributionTest, TheJournalIsBounded) {
  sdk.Configure(Config());
  sdk.Start();
  // Five events past the limit push out the five oldest, e0 to e4, so the journal stays at its
  // limit, begins with e5 and counts 5 dropped.
  for (size_t i = 0; i < AttributionSdk::kJournalLimit + 5; ++i) sdk.TrackEvent({"e" + std::to_string(i), {}});
  auto sent = sdk.SentEvents();
  EXPECT_EQ(sent.size(), AttributionSdk::kJournalLimit);
  EXPECT_EQ(sent.front().token, "e5");
  EXPECT_EQ(sdk.droppedEvents(), 5u);
}

}  // namespace
