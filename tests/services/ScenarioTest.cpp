// SDK scenario files: every section read into stand-in outcomes, and refusals that name the
// offending value's path for malformed JSON, unknown fields and names, and bad values.
#include <gtest/gtest.h>

#include "platform/services/Scenario.h"

namespace {

using services::AdStep;
using services::LoginOutcome;
using services::ParseScenario;
using services::Scenario;

TEST(ScenarioTest, ReadsEverySection) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario(R"({
    "about": "sign in twice, one show, one referrer",
    "login": [
      {"outcome": "success", "userId": "42", "token": "T", "after": 3, "thread": "fb",
       "profile": {"raw": {"name": "N", "email": "e@x.io"}, "after": 1}},
      {"outcome": "cancelled"}
    ],
    "ads": {
      "availability": [{"event": "available", "after": 2}, {"event": "unavailable", "after": 50}],
      "shows": [[{"event": "opened", "thread": "ads"}, {"event": "rewarded", "placement": "p", "rewardName": "gems",
                  "rewardAmount": 5}, {"event": "showFailed", "code": 520, "description": "d"}, {"event": "closed"}]]
    },
    "referrer": [{"code": 2, "data": "utm_source=x", "duplicate": true}],
    "attribution": {"network": "Organic", "adid": "A"}
  })", s, "t.json", &error)) << error;
  ASSERT_EQ(s.logins.size(), 2u);
  EXPECT_EQ(s.logins[0].kind, LoginOutcome::Kind::Success);
  EXPECT_EQ(s.logins[0].userId, "42");
  EXPECT_EQ(s.logins[0].timing.afterFrames, 3);
  EXPECT_EQ(s.logins[0].timing.thread, "fb");
  // The profile's raw object is handed on as JSON text, not as parsed fields: it is written back
  // compactly, without the space after the colons, and with its keys in their original order.
  EXPECT_EQ(s.logins[0].profile.raw, R"({"name":"N","email":"e@x.io"})");
  EXPECT_EQ(s.logins[1].kind, LoginOutcome::Kind::Cancelled);
  // The cancelled entry names no thread, so this checks the default for logins, "sdk"; the
  // referrer entry further down falls back to "referrer" instead.
  EXPECT_EQ(s.logins[1].timing.thread, "sdk");
  // The timeline is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(s.availability);
  EXPECT_EQ(s.availability->at(1).kind, AdStep::Kind::Unavailable);
  ASSERT_EQ(s.shows.size(), 1u);
  // Shows are nested: the first index picks the show and the second a step within it, so [0][1] is
  // the rewarded step and [0][2] the failed one with code 520.
  EXPECT_EQ(s.shows[0][1].placement.rewardAmount, 5);
  EXPECT_EQ(s.shows[0][2].error.code, 520);
  ASSERT_EQ(s.referrers.size(), 1u);
  EXPECT_TRUE(s.referrers[0].duplicate);
  EXPECT_EQ(s.referrers[0].timing.thread, "referrer");
  EXPECT_EQ(*s.attribution.network, "Organic");
  // The attribution section gives a network and an adid but no tracker, and an absent field must
  // stay unset rather than become an empty string.
  EXPECT_FALSE(s.attribution.tracker);
}

// Each case pairs a faulty document with a fragment its error must contain. Array positions in
// paths count from zero, so the first step of the first show is ads.shows[0][0].
TEST(ScenarioTest, RefusalsNameThePath) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"login": [)", "t.json"},
      {R"([])", "scenario: must be an object"},
      {R"({"logins": []})", "scenario: unknown field 'logins'"},
      {R"({"login": [{"outcome": "sucess"}]})", "login[0].outcome: unknown name \"sucess\" (one of: cancelled, empty, error, null, success)"},
      {R"({"login": [{}]})", "login[0]: needs \"outcome\""},
      {R"({"login": [{"outcome": "null", "after": -1}]})", "login[0].after: must be from 0 to 1000000, got -1"},
      {R"({"login": [{"outcome": "null", "after": 1.5}]})", "login[0].after: must be a whole number"},
      {R"({"login": [{"outcome": "null", "thread": "a b"}]})", "login[0].thread: \"a b\": only letters"},
      {R"({"ads": {"availability": [{"event": "opened"}]}})", "ads.availability[0].event: the availability timeline takes only"},
      {R"({"ads": {"shows": [[{"event": "rewarded", "rewardAmount": "5"}]]}})", "ads.shows[0][0].rewardAmount: must be a whole number"},
      {R"({"referrer": {"code": 1}})", "referrer: must be an array"},
      {R"({"attribution": {"adid": 7}})", "attribution.adid: must be a string"},
  };
  for (const auto& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ParseScenario(c.json, s, "t.json", &error)) << c.json;
    // A substring match lets a case list only the telling part of the message, such as the path
    // and the start of the reason.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.json << " -> " << error;
    // Searching backwards from position 0 can match only at the very start, so this requires the
    // prefix on every message.
    EXPECT_EQ(error.rfind("sdk scenario ", 0), 0u) << error;
  }
}

}  // namespace
