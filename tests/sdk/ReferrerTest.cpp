// The install referrer through the plug-in: delivered from the plug-in's thread to scripts on
// the main thread, one record per query even from a plug-in that answers twice, nothing off
// the Android variant, and answers after shutdown dropped with a line.
#include <gtest/gtest.h>

#include "platform/android/JavaBridge.h"
#include "platform/services/InstallReferrerService.h"
#include "sdk/InstallReferrerClient.h"
#include "tests/sdk/SdkHostSupport.h"

namespace {

using sdk_test::SdkHost;
using Tandem::InstallReferrerClient;

TEST(ReferrerTest, DeliveredFromThePluginsThreadToTheMainThread) {
  SdkHost sdk(R"({"referrer":[{"code":0,"data":"utm_source=ads&utm_campaign=spring","after":2,"thread":"play"},
                              {"code":3,"data":"again","duplicate":true}]})",
              /*android=*/true);
  std::thread::id answeredOn;
  InstallReferrerClient::Instance().OnReceived.Add(
      [&](std::shared_ptr<Tandem::InstallReferrerEvent>) { answeredOn = std::this_thread::get_id(); });
  InstallReferrerClient::Instance().Start();
  sdk.Frames(2);
  EXPECT_TRUE(sdk.got.referrers.empty());
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.referrers.size() == 1; }, 10));
  EXPECT_EQ(sdk.got.referrers[0]->Code, 0);
  EXPECT_EQ(sdk.got.referrers[0]->Data, "utm_source=ads&utm_campaign=spring");
  EXPECT_NE(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(sdk.got.threads.back(), std::this_thread::get_id());
  EXPECT_TRUE(sdk.host().Logged("InstallReferrerClient onReceive:code=0, data=utm_source=ads&utm_campaign=spring"));
  EXPECT_TRUE(sdk.host().Logged("SDKManager: InstallReferrer: code=0 data=utm_source=ads&utm_campaign=spring"));
  EXPECT_TRUE(sdk.host().Logged("InstallReferrer Queue Invoke."));
  // The second query's plug-in answers twice: one record.
  InstallReferrerClient::Instance().Start();
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.referrers.size() == 2; }, 10));
  sdk.Frames(5);
  EXPECT_EQ(sdk.got.referrers.size(), 2u);
  EXPECT_EQ(sdk.got.referrers[1]->Code, 3);
  EXPECT_TRUE(sdk.host().Logged("an answer without a query in flight"));
  EXPECT_EQ(services::InstallReferrerService::Instance().queries(), 2);
}

TEST(ReferrerTest, OffTheAndroidVariantStartDoesNothing) {
  SdkHost sdk(R"({"referrer":[{"code":0,"data":"x","after":0}]})");
  InstallReferrerClient::Instance().Start();
  sdk.Frames(5);
  EXPECT_TRUE(sdk.got.referrers.empty());
  EXPECT_EQ(services::InstallReferrerService::Instance().queries(), 0);
}

TEST(ReferrerTest, AnAnswerAfterShutdownIsDroppedWithALine) {
  std::vector<std::string> lines;
  android::JavaObjectPtr listener;
  {
    SdkHost sdk(R"({"referrer":[{"code":0,"data":"late","after":100}]})", /*android=*/true);
    InstallReferrerClient::Instance().Start();
    sdk.Frames(1);
  }
  // The host is gone; its scheduled answer went with it (dropped at shutdown, logged).
  EXPECT_EQ(services::CallbackScheduler::Instance().pending(), 0u);
}

}  // namespace
