// SDK callbacks from 8 threads at once, through the facades: every record reaches the scripts'
// events exactly once, on the main thread, while frames run.
#include <gtest/gtest.h>

#include <set>

#include "platform/services/CallbackScheduler.h"
#include "platform/services/RewardedAds.h"
#include "platform/services/SocialLogin.h"
#include "sdk/FacebookManager.h"
#include "tests/sdk/SdkHostSupport.h"

namespace {

using sdk_test::SdkHost;

TEST(ConcurrencyTest, EightThreadsAtOnceEveryRecordOnceOnTheMainThread) {
  constexpr int kThreads = 8, kEach = 200;
  SdkHost sdk(R"({"ads":{"availability":[]}})");
  auto main = std::this_thread::get_id();
  // Each SDK thread answers sign-ins (cancelled, a unique raw text each) and availability
  // changes, all in the same frame's end, so the eight really overlap.
  for (int t = 0; t < kThreads; ++t)
    services::CallbackScheduler::Instance().Post(
        {0, "cb" + std::to_string(t)},
        [t] {
          for (int i = 0; i < kEach; ++i) {
            auto r = std::make_shared<services::LoginResult>();
            r->cancelled = true;
            r->rawResult = std::to_string(t) + ":" + std::to_string(i);
            Tandem::FacebookManager::Instance().HandleResult(r);
            services::RewardedAds::Instance().Play({{services::AdStep::Kind::Available, {}, {}, {0, "cb" + std::to_string(t)}}});
          }
        },
        "burst");
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.logins.size() >= kThreads * kEach && sdk.got.ready.size() >= kThreads * kEach; }, 50));
  sdk.Frames(3);
  std::set<std::string> seen;
  for (const auto& r : sdk.got.logins) EXPECT_TRUE(seen.insert(*r->RawResult).second) << "twice: " << *r->RawResult;
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(sdk.got.ready.size(), static_cast<size_t>(kThreads * kEach));
  for (auto id : sdk.got.threads) EXPECT_EQ(id, main);
  EXPECT_GE(services::CallbackScheduler::Instance().threadNames().size(), static_cast<size_t>(kThreads));
}

TEST(ConcurrencyTest, CallbacksAfterShutdownAreDroppedWithALine) {
  {
    SdkHost sdk("{}");
    sdk.Frames(2);
  }
  std::vector<std::string> lines;
  engine::ScopedLogListener listen([&](const engine::LogMessage& m) { lines.emplace_back(m.text); });
  // An SDK that calls back late: the host is gone, its manager with it.
  auto r = std::make_shared<services::LoginResult>();
  r->cancelled = true;
  Tandem::FacebookManager::Instance().HandleResult(r);
  services::RewardedAds::Instance().Play({{services::AdStep::Kind::Available, {}, {}, {0, "late"}}});
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("after shutdown") != std::string::npos; }));
}

}  // namespace
